#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "setup/process/process.h"

namespace verdax::setup {

namespace {

constexpr std::size_t kReadSize = 65536;
constexpr int kReadsPerPump = 4;
constexpr std::size_t kMaxPendingLine = 131072;

// Follows a growing log file from an offset and cuts its new text into lines.
class LogFollower {
public:
    LogFollower(std::filesystem::path file, const OutputObserver& observer, std::atomic<bool>& stop)
        : file_(std::move(file)), observer_(observer), stop_(stop), buffer_(kReadSize) {
        std::error_code ec;
        auto size = std::filesystem::file_size(file_, ec);
        offset_ = ec ? 0 : size;
    }

    // Reads at most kReadsPerPump blocks, so a very chatty tool cannot stall the caller's loop. Returns
    // whether anything was read.
    bool pump() {
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(file_, ec);
        if (ec) return false;
        if (size < offset_) {
            // Replaced or truncated: what follows is new text of a new file.
            offset_ = 0;
            pending_.clear();
            dropping_ = false;
            in_.close();
        }
        if (!in_.is_open()) {
            in_.open(file_, std::ios::binary);
            if (!in_.is_open()) return false;
        }
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset_));
        if (!in_) return false;
        bool readAny = false;
        for (int read = 0; read < kReadsPerPump; ++read) {
            in_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
            const std::streamsize got = in_.gcount();
            if (got <= 0) break;
            readAny = true;
            offset_ += static_cast<std::uintmax_t>(got);
            pending_.append(buffer_.data(), static_cast<std::size_t>(got));
            cutLines();
        }
        return readAny;
    }

    // A last line without line end, once the child has ended.
    void finish() {
        if (pending_.empty() || dropping_) return;
        std::string line;
        line.swap(pending_);
        deliver(line);
    }

private:
    void cutLines() {
        std::size_t start = 0;
        for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
            if (dropping_) {
                dropping_ = false;
                continue;
            }
            std::size_t length = end - start;
            if (length > 0 && pending_[end - 1] == '\r') --length;
            deliver(pending_.substr(start, length));
        }
        pending_.erase(0, start);
        // An unfinished line beyond the cap is dropped whole, up to its line end: handed on without its
        // start, its rest could read as anything, a progress line among others.
        if (pending_.size() > kMaxPendingLine) {
            pending_.clear();
            dropping_ = true;
        }
    }

    void deliver(const std::string& line) {
        if (observer_ && !observer_(line)) stop_ = true;
    }

    std::filesystem::path file_;
    const OutputObserver& observer_;
    std::atomic<bool>& stop_;
    std::ifstream in_;
    std::uintmax_t offset_ = 0;
    std::string pending_;
    bool dropping_ = false;  // pending_ holds the rest of a line whose start was dropped
    std::vector<char> buffer_;
};

}  // namespace

ProcessResult runProcessObserved(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                                 const std::filesystem::path& workingFolder, const std::filesystem::path& logFile,
                                 const OutputObserver& observer, const std::atomic<bool>* cancel) {
    ProcessResult result;
    if (cancel && cancel->load()) {
        result.cancelled = true;
        return result;
    }

    std::atomic<bool> stop{false};
    LogFollower follower(logFile, observer, stop);
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;

    std::thread worker([&] {
        ProcessResult outcome;
        try {
            outcome = runProcess(executable, arguments, workingFolder, logFile, &stop);
        } catch (const std::exception& e) {
            outcome.error = e.what();
            outcome.exitCode = -1;
        }
        std::lock_guard<std::mutex> guard(lock);
        result = std::move(outcome);
        done = true;
        changed.notify_all();
    });

    try {
        for (;;) {
            if (cancel && cancel->load()) stop = true;
            follower.pump();
            std::unique_lock<std::mutex> guard(lock);
            if (changed.wait_for(guard, std::chrono::milliseconds(100), [&] { return done; })) break;
        }
        worker.join();
        // The child has ended, so the log no longer grows: read it to the end, or the lines written in
        // its last moments (and the true last line) could be left unread.
        while (follower.pump()) {
        }
        follower.finish();
    } catch (...) {
        stop = true;
        if (worker.joinable()) worker.join();
        throw;
    }
    if (stop) result.cancelled = true;
    return result;
}

}  // namespace verdax::setup
