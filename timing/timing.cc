/*
 * Writes timing records as JSON lines. Each Stage writes a begin line when constructed and an end
 * line from finish or from its destructor, both through a shared Session. Session serialises
 * writes with its mutex, hands out ids from nextId, and turns any write or clock failure into a
 * cleared healthy flag instead of an exception. formatLine builds one whole line, escaping every
 * string with quote, and writeLine writes it and flushes.
 */
#include "timing/timing.h"

#include <chrono>

namespace kelvane::timing {

std::string newRunId() {
    // The sequence is static across calls, so two ids taken in the same microsecond still differ.
    // The first call's suffix is 1.
    static std::atomic<std::uint64_t> sequence{0};
    auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // For example, micros 5000 on the third call in the process gives "5000-3".
    return std::to_string(micros) + "-" + std::to_string(sequence.fetch_add(1) + 1);
}

std::string quote(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        // Tab, newline, carriage return, the double quote and the backslash get their short
        // two-character escapes.
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (byte < 32) {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 15];
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

Session::Session(std::ostream* out, std::string run, std::string producer, std::string profile,
                 std::function<std::int64_t()> clock)
    : out(out),
      run(std::move(run)),
      producer(std::move(producer)),
      profile(std::move(profile)),
      clock(std::move(clock)) {}

namespace {

std::string formatLine(const Session& session, std::uint64_t id, std::uint64_t parent, const std::string& stage,
                       const std::string& stageProfile, const char* event, std::int64_t at, std::int64_t duration,
                       const std::string& result, const Counts& counts, const Fields& fields) {
    // Begin lines carry neither duration nor result.
    const bool isEnd = std::string_view(event) == "end";
    std::string line = "{\"schema\":1,\"clock\":\"process-steady\",\"run\":" + quote(session.run);
    line += ",\"producer\":" + quote(session.producer);
    // A stage's own profile overrides the session's. An empty one falls back to the session's.
    line += ",\"profile\":" + quote(stageProfile.empty() ? session.profile : stageProfile);
    line += ",\"id\":" + std::to_string(id) + ",\"parent\":" + std::to_string(parent);
    line += ",\"stage\":" + quote(stage) + ",\"event\":" + quote(event);
    line += ",\"at_us\":" + std::to_string(at);
    if (isEnd) line += ",\"duration_us\":" + std::to_string(duration) + ",\"result\":" + quote(result);
    // End lines always carry counts, even as an empty {}, while other lines carry them only when
    // some exist.
    if (isEnd || !counts.empty()) {
        line += ",\"counts\":{";
        bool first = true;
        // Counts and Fields are std::map, so keys come out sorted and the same data always gives
        // the same line.
        for (const auto& [key, value] : counts) {
            if (!first) line += ',';
            first = false;
            line += quote(key) + ":" + std::to_string(value);
        }
        line += '}';
    }
    if (!fields.empty()) {
        line += ",\"fields\":{";
        bool first = true;
        for (const auto& [key, value] : fields) {
            if (!first) line += ',';
            first = false;
            line += quote(key) + ":" + quote(value);
        }
        line += '}';
    }
    line += "}\n";
    return line;
}

// The caller holds the session's mutex.
void writeLine(Session& session, const std::string& line) {
    // With no stream nothing is written, and the session marks itself unhealthy.
    if (!session.out) {
        session.healthy.store(false);
        return;
    }
    session.out->write(line.data(), static_cast<std::streamsize>(line.size()));
    session.out->flush();
    if (session.out->bad() || session.out->fail()) session.healthy.store(false);
}

}  // namespace

void Session::record(std::uint64_t id, std::uint64_t parent, const std::string& stage, const std::string& stageProfile,
                     const char* event, std::int64_t at, std::int64_t duration, const std::string& result,
                     const Counts& counts, const Fields& fields) noexcept {
    // Both locking and formatting can throw. Catching everything keeps record noexcept, and any
    // failure only clears healthy.
    try {
        std::lock_guard<std::mutex> lock(mutex);
        writeLine(*this,
                  formatLine(*this, id, parent, stage, stageProfile, event, at, duration, result, counts, fields));
    } catch (...) {
        healthy.store(false);
    }
}

Stage::Stage(Session* session, std::string name, std::uint64_t parent, std::string profile, std::int64_t at)
    : session(session), name(std::move(name)), profile(std::move(profile)), parent(parent) {
    if (!session) return;
    // A negative at means "now": the session clock is read, or 0 is used without a clock or when
    // the clock throws.
    if (at < 0) {
        try {
            at = session->clock ? session->clock() : 0;
        } catch (...) {
            at = 0;
            session->healthy.store(false);
        }
    }
    start = at;
    // The id is taken under the line lock, so begin lines appear in the file in id order even when
    // several threads open stages at once.
    try {
        std::lock_guard<std::mutex> lock(session->mutex);
        // fetch_add returns the old value, so ids start at 1. A stage without a session keeps id
        // 0.
        id = session->nextId.fetch_add(1) + 1;
        writeLine(*session,
                  formatLine(*session, id, parent, this->name, this->profile, "begin", at, 0, std::string(), Counts(),
                             Fields()));
    } catch (...) {
        session->healthy.store(false);
    }
}

Stage::~Stage() {
    // A stage destroyed unfinished still closes its record, with "incomplete" as the result.
    if (!finished) finish("incomplete");
}

void Stage::finish(const std::string& result) noexcept {
    // A second finish is ignored, so the destructor never writes a second end line.
    if (!session || finished) return;
    finished = true;
    // If the clock is missing or throws, now stays at start and the recorded duration is 0.
    std::int64_t now = start;
    try {
        now = session->clock ? session->clock() : start;
    } catch (...) {
        session->healthy.store(false);
    }
    // The counts and fields gathered on the stage since construction go into the end line.
    session->record(id, parent, name, profile, "end", now, now - start, result, counts, fields);
}

}  // namespace kelvane::timing
