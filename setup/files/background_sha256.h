#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sha256/sha256.h"

namespace verdax::setup {

// SHA-256 digests of streams, computed on a thread of its own while the caller reads and writes
// the next chunks: a verified copy then takes about as long as the slower of hashing and copying,
// not their sum. The chunks live in a few buffers owned here, so memory does not grow with the
// stream; one object serves stream after stream, so the buffers and the thread are made once.
//
// For each stream: start(), then for each chunk fill the buffer from nextBuffer() (it holds
// bufferSize bytes without growing) and hand it over with hash(); the caller may go on reading that
// buffer, to write it out, until its next call of nextBuffer(), which waits while the buffer it
// returns is still being hashed. hexDigest() ends the stream. One caller thread; the thread is
// stopped and joined on destruction, and chunks not yet hashed are then dropped.
class BackgroundSha256 {
public:
    explicit BackgroundSha256(std::size_t bufferSize, std::size_t bufferCount = 3);
    ~BackgroundSha256();
    BackgroundSha256(const BackgroundSha256&) = delete;
    BackgroundSha256& operator=(const BackgroundSha256&) = delete;

    // Begins the digest of a new stream; an unfinished earlier one is abandoned. False when the
    // digest context could not be created; hexDigest then returns "".
    bool start();
    // A buffer that nothing else uses until it is handed over with hash().
    std::vector<std::uint8_t>& nextBuffer();
    // Queues the first `size` bytes of the buffer last returned by nextBuffer().
    void hash(std::size_t size);
    // Waits until every queued chunk is hashed and ends the stream, as Sha256::hexDigest.
    std::string hexDigest();

private:
    void run();

    // Created by start(); the thread touches it only while a chunk is queued.
    std::optional<Sha256> digest_;
    std::vector<std::vector<std::uint8_t>> buffers_;
    std::vector<std::size_t> sizes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t queued_ = 0;  // chunks handed over; chunk n lives in buffers_[n % buffers_.size()]
    std::uint64_t hashed_ = 0;  // chunks the thread has finished
    bool stop_ = false;
    // Not started when the system refuses a thread: hash() then works on the caller's thread.
    std::thread thread_;
};

}  // namespace verdax::setup
