#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

namespace kelvane::timing {

using Counts = std::map<std::string, std::uint64_t>;
using Fields = std::map<std::string, std::string>;

// Unique within a process and ordered by time: microseconds since 1970, "-", a process-wide sequence.
std::string newRunId();

// The text as a JSON string literal. Bytes of 128 and above pass unchanged, so UTF-8 stays readable.
std::string quote(std::string_view text);

// One JSON-lines timing record. Lines are written whole and flushed at once, so a run that dies
// still leaves a usable prefix. The stream is not owned.
struct Session {
    Session(std::ostream* out, std::string run, std::string producer, std::string profile,
            std::function<std::int64_t()> clock);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    std::ostream* out;
    std::string run;
    std::string producer;
    std::string profile;
    std::function<std::int64_t()> clock;
    std::mutex mutex;
    std::atomic<std::uint64_t> nextId{0};
    std::atomic<bool> healthy{true};

    // Never throws; a failed write clears `healthy` for good.
    void record(std::uint64_t id, std::uint64_t parent, const std::string& stage, const std::string& profile,
                const char* event, std::int64_t at, std::int64_t duration, const std::string& result,
                const Counts& counts, const Fields& fields) noexcept;
};

// One timed piece of work. Without a session it does nothing. A stage that is never finished writes
// its end line as "incomplete" when destroyed, so every begun stage is closed in the file.
struct Stage {
    Stage(Session* session, std::string name, std::uint64_t parent, std::string profile = {}, std::int64_t at = -1);
    ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    void finish(const std::string& result) noexcept;

    Session* session;
    std::string name;
    std::string profile;
    std::uint64_t parent;
    std::uint64_t id = 0;
    bool finished = false;
    std::int64_t start = 0;
    Counts counts;
    Fields fields;
};

}  // namespace kelvane::timing
