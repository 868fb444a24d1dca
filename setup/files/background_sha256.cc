/*
 * Runs a ring of buffers: the caller fills them and queues them with hash, while run hashes them
 * in order on a worker thread. The queued_ and hashed_ counters, guarded by mutex_ and signalled
 * through changed_, coordinate both sides. Without a worker thread, hash updates the digest
 * directly.
 */
#include "setup/files/background_sha256.h"

#include <system_error>

namespace verdax::setup {

BackgroundSha256::BackgroundSha256(std::size_t bufferSize, std::size_t bufferCount)
    : buffers_(bufferCount < 2 ? 2 : bufferCount), sizes_(buffers_.size()) {
    for (auto& buffer : buffers_) buffer.reserve(bufferSize);
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // Hashing on the caller's thread gives the same digests, only later.
    }
}

BackgroundSha256::~BackgroundSha256() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool BackgroundSha256::start() {
    std::unique_lock lock(mutex_);
    // Chunks of an abandoned stream are hashed first, so the worker never touches the old digest
    // while it is replaced.
    changed_.wait(lock, [&] { return hashed_ == queued_; });
    digest_.emplace();
    return digest_->ok();
}

std::vector<std::uint8_t>& BackgroundSha256::nextBuffer() {
    std::unique_lock lock(mutex_);
    // With 3 buffers, queued 5 and hashed 2 waits, since slot 5 % 3 = 2 still holds chunk 2.
    changed_.wait(lock, [&] { return queued_ - hashed_ < buffers_.size(); });
    return buffers_[queued_ % buffers_.size()];
}

void BackgroundSha256::hash(std::size_t size) {
    const std::size_t slot = std::size_t(queued_ % buffers_.size());
    if (!thread_.joinable()) {
        if (digest_) digest_->update(buffers_[slot].data(), size);
        ++queued_;
        ++hashed_;
        return;
    }
    {
        std::lock_guard lock(mutex_);
        sizes_[slot] = size;
        ++queued_;
    }
    changed_.notify_all();
}

std::string BackgroundSha256::hexDigest() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return hashed_ == queued_; });
    return digest_ ? digest_->hexDigest() : std::string();
}

void BackgroundSha256::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stop_ || hashed_ < queued_; });
        if (stop_) return;
        const std::size_t slot = std::size_t(hashed_ % buffers_.size());
        const std::size_t size = sizes_[slot];
        // The lock is released while hashing so the caller can fill and queue other buffers.
        lock.unlock();
        if (digest_) digest_->update(buffers_[slot].data(), size);
        lock.lock();
        ++hashed_;
        changed_.notify_all();
    }
}

}  // namespace verdax::setup
