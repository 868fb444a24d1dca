/*
 * Validates timing records against one fixed text layout. A private cursor, Reader, reads a line
 * token by token and keeps the first failure message, and the generic object helper uses it for
 * the sorted key/value maps. parseTimingLine moves the cursor through the keys in their fixed
 * order and fills a TimingLine. checkTimingText splits a whole text at line feeds and parses each
 * line. Across lines it tracks the begun and still open stage ids, to check that run, producer,
 * ids, parents, ends and durations fit together.
 */
#include "timing/timing_check.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kelvane::timing {

namespace {

// A cursor over one line that accepts exactly the layout's tokens.
class Reader {
public:
    // The cursor starts at byte 0 and only moves forward; the view is not copied, so the text must
    // outlive the Reader.
    explicit Reader(std::string_view text) : text_(text) {}

    // Matches expected byte for byte at the cursor and steps over it; substr clamps at the end of
    // the text, so a short tail compares unequal and fails.
    bool literal(std::string_view expected) {
        if (text_.substr(pos_, expected.size()) != expected) return fail("expected " + std::string(expected));
        pos_ += expected.size();
        return true;
    }
    // Unlike literal, this neither moves the cursor nor records an error, so callers can use it to
    // choose between optional parts of the layout.
    bool peek(std::string_view expected) const { return text_.substr(pos_, expected.size()) == expected; }
    bool atEnd() const { return pos_ == text_.size(); }

    // A string in the exact form `quote` writes.
    bool string(std::string& out) {
        out.clear();
        // Only a double quote opens a string; on this failure out stays empty.
        if (!literal("\"")) return false;
        while (pos_ < text_.size()) {
            auto c = static_cast<unsigned char>(text_[pos_++]);
            if (c == '"') return true;
            // Bytes below 32 must appear as escapes, so a raw tab or line feed inside quotes fails
            // the line; bytes 128 and up pass through unchanged.
            if (c < 32) return fail("raw control byte in a string");
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            // A backslash as the last byte leaves the loop and is reported as an unterminated
            // string.
            if (pos_ >= text_.size()) break;
            char e = text_[pos_++];
            if (e == 't')
                out += '\t';
            else if (e == 'n')
                out += '\n';
            else if (e == 'r')
                out += '\r';
            else if (e == '"')
                out += '"';
            else if (e == '\\')
                out += '\\';
            else if (e == 'u') {
                if (text_.substr(pos_, 2) != "00" || pos_ + 4 > text_.size()) return fail("bad \\u escape");
                int value = 0;
                for (int i = 2; i < 4; ++i) {
                    char h = text_[pos_ + static_cast<std::size_t>(i)];
                    int digit = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : -1;
                    if (digit < 0) return fail("bad \\u escape");
                    value = value * 16 + digit;
                }
                if (value >= 32 || value == '\t' || value == '\n' || value == '\r')
                    return fail("\\u escape of a byte that is written otherwise");
                out += static_cast<char>(value);
                pos_ += 4;
            } else {
                return fail("unknown escape in a string");
            }
        }
        return fail("unterminated string");
    }

    // Reads a run of decimal digits, with no sign, into out.
    bool unsignedNumber(std::uint64_t& out) {
        std::size_t begin = pos_;
        out = 0;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            std::uint64_t digit = static_cast<std::uint64_t>(text_[pos_] - '0');
            // Rejects a digit that would push out past UINT64_MAX, checked before multiplying.
            // Example: with out at 1844674407370955161, digit 5 passes and gives UINT64_MAX, while
            // digit 6 fails because (UINT64_MAX - 6) / 10 is 1844674407370955160.
            if (out > (UINT64_MAX - digit) / 10) return fail("number out of range");
            out = out * 10 + digit;
            ++pos_;
        }
        if (pos_ == begin) return fail("expected a number");
        // A lone 0 is allowed, but 07 and 00 fail, so each value has a single spelling.
        if (pos_ - begin > 1 && text_[begin] == '0') return fail("number with a leading zero");
        return true;
    }

    bool signedNumber(std::int64_t& out) {
        bool negative = peek("-");
        if (negative) ++pos_;
        std::uint64_t magnitude = 0;
        if (!unsignedNumber(magnitude)) return false;
        // A negative number may be one larger in magnitude, so -9223372036854775808 reads as
        // INT64_MIN while 9223372036854775808 fails; the unsigned subtraction below then wraps to
        // that value without a signed overflow.
        if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + (negative ? 1 : 0)) return fail("number out of range");
        // -0 fails so that zero keeps a single spelling.
        if (negative && magnitude == 0) return fail("negative zero");
        out = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
        return true;
    }

    // Keeps only the first message, since later failures happen as callers unwind from it; it
    // always returns false so callers can write return fail(...).
    bool fail(std::string why) {
        if (error.empty()) error = std::move(why);
        return false;
    }

    // Empty until a step fails; callers read it after a false result.
    std::string error;

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// `{"key":value,...}` with keys in strictly ascending byte order; `value` reads one value.
// `key` holds the key whose value `readValue` reads.
template <typename ReadValue>
bool object(Reader& in, bool allowEmpty, std::string& key, ReadValue readValue) {
    if (!in.literal("{")) return false;
    // An empty object is accepted only with allowEmpty; otherwise the closing brace is still
    // consumed and the failure is recorded.
    if (in.peek("}")) {
        in.literal("}");
        return allowEmpty || in.fail("empty object");
    }
    std::optional<std::string> previous;
    for (;;) {
        // key is filled before readValue runs, which is how the callbacks know which key the value
        // they read belongs to.
        if (!in.string(key) || !in.literal(":") || !readValue(in)) return false;
        // The order check runs after the value has been read and stored; an equal key also fails,
        // so duplicate keys are rejected.
        if (previous && !(*previous < key)) return in.fail("keys not in ascending order");
        previous = key;
        if (in.peek("}")) return in.literal("}");
        if (!in.literal(",")) return false;
    }
}

}  // namespace

// Resets line first so nothing from an earlier call survives, then walks the keys in their fixed
// order; error is written only on failure.
bool parseTimingLine(std::string_view text, TimingLine& line, std::string& error) {
    line = TimingLine{};
    Reader in(text);
    std::string key, value;
    std::uint64_t count = 0;
    // Turns a false result into a message, falling back to a generic one when no Reader step
    // recorded why.
    auto done = [&](bool good) {
        if (!good) error = in.error.empty() ? "malformed line" : in.error;
        return good;
    };
    // The fixed prefix pins schema 1 and the clock name; a begin line must close right after
    // at_us.
    if (!in.literal("{\"schema\":1,\"clock\":\"process-steady\",\"run\":") || !in.string(line.run) ||
        !in.literal(",\"producer\":") || !in.string(line.producer) || !in.literal(",\"profile\":") ||
        !in.string(line.profile) || !in.literal(",\"id\":") || !in.unsignedNumber(line.id) ||
        !in.literal(",\"parent\":") || !in.unsignedNumber(line.parent) || !in.literal(",\"stage\":") ||
        !in.string(line.stage) || !in.literal(",\"event\":") || !in.string(line.event) || !in.literal(",\"at_us\":") ||
        !in.signedNumber(line.at))
        return done(false);
    const bool end = line.event == "end";
    if (!end && line.event != "begin") return done(in.fail("event is neither \"begin\" nor \"end\""));
    if (end) {
        // End lines add duration_us and then result, directly after at_us.
        if (!in.literal(",\"duration_us\":") || !in.signedNumber(line.duration) || !in.literal(",\"result\":") ||
            !in.string(line.result))
            return done(false);
    }
    // A stage's counters and texts are written with its end; its begin line carries neither.
    if (!end && (in.peek(",\"counts\":") || in.peek(",\"fields\":")))
        return done(in.fail(in.peek(",\"counts\":") ? "begin line with \"counts\"" : "begin line with \"fields\""));
    // On an end line counts is required but may be empty: ,"counts":{} passes.
    if (in.peek(",\"counts\":")) {
        in.literal(",\"counts\":");
        if (!object(in, true, key, [&](Reader& r) {
                if (!r.unsignedNumber(count)) return false;
                line.counts[key] = count;
                return true;
            }))
            return done(false);
    } else if (end) {
        return done(in.fail("end line without \"counts\""));
    }
    // fields is optional on end lines, but when present it must hold at least one key, and every
    // value must be a quoted string.
    if (in.peek(",\"fields\":")) {
        in.literal(",\"fields\":");
        if (!object(in, false, key, [&](Reader& r) {
                if (!r.string(value)) return false;
                line.fields[key] = value;
                return true;
            }))
            return done(false);
    }
    if (!in.literal("}")) return done(false);
    // raw excludes the line feed but not a carriage return, so a CRLF line ending fails here.
    if (!in.atEnd()) return done(in.fail("text after the end of the object"));
    return true;
}

namespace {

// What a stage's begin line recorded, kept until its end line arrives; line is the 1-based number
// of the begin line, used in mismatch and never-ended messages.
struct Open {
    std::size_t line;
    std::uint64_t parent;
    std::string stage, profile;
    std::int64_t at;
};

}  // namespace

// On return lines holds how many lines were read, including the offending one on failure; badLine
// stays 0 on success.
bool checkTimingText(std::string_view text, std::size_t& lines, std::size_t& badLine, std::string& error) {
    lines = 0;
    badLine = 0;
    // open holds stages between begin and end, while begun remembers every id ever begun, so a
    // parent may already have ended when its child begins.
    std::map<std::uint64_t, Open> open;
    std::map<std::uint64_t, bool> begun;
    // Starting at 0 means the first id must be at least 1, since id 0 fails the increasing check.
    std::uint64_t lastId = 0;
    std::string run, producer;
    auto bad = [&](std::size_t number, std::string why) {
        badLine = number;
        error = std::move(why);
        return false;
    };

    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t newline = text.find('\n', pos);
        const std::size_t number = lines + 1;
        // A text must end with a line feed; a trailing fragment without one fails rather than
        // being ignored.
        if (newline == std::string_view::npos) return bad(number, "the last line does not end with a line feed");
        std::string_view raw = text.substr(pos, newline - pos);
        pos = newline + 1;
        ++lines;

        TimingLine line;
        std::string why;
        if (!parseTimingLine(raw, line, why)) return bad(number, why);
        // The first line fixes run and producer for every later line.
        if (number == 1) {
            run = line.run;
            producer = line.producer;
        } else if (line.run != run) {
            return bad(number, "run id differs from the first line");
        } else if (line.producer != producer) {
            return bad(number, "producer differs from the first line");
        }

        if (line.event == "begin") {
            if (line.id <= lastId) return bad(number, "stage id " + std::to_string(line.id) + " does not increase");
            lastId = line.id;
            // Parent 0 marks a stage without a parent; any other parent must have begun on an
            // earlier line.
            if (line.parent != 0 && !begun.count(line.parent))
                return bad(number, "parent " + std::to_string(line.parent) + " was never begun");
            begun[line.id] = true;
            open[line.id] = {number, line.parent, line.stage, line.profile, line.at};
            continue;
        }
        auto found = open.find(line.id);
        if (found == open.end()) return bad(number, "end of stage " + std::to_string(line.id) + " that is not open");
        const Open& begin = found->second;
        // The end line must repeat its begin line's stage name, parent and profile.
        if (begin.stage != line.stage || begin.parent != line.parent || begin.profile != line.profile)
            return bad(number,
                       "end of stage " + std::to_string(line.id) + " does not match its begin line " +
                           std::to_string(begin.line));
        // Example: a begin at_us 100 and an end at_us 350 need duration_us 250.
        if (line.at - line.duration != begin.at)
            return bad(number, "duration of stage " + std::to_string(line.id) + " does not match its begin time");
        // Erasing makes a second end line for the same id fail as not open.
        open.erase(found);
    }
    // A run's record holds at least the begin line of its root stage.
    if (lines == 0) return bad(1, "the record holds no line");
    if (!open.empty()) {
        const Open* first = nullptr;
        std::uint64_t firstId = 0;
        // Of the stages still open, the one whose begin line comes first is reported.
        for (const auto& [id, stage] : open) {
            if (!first || stage.line < first->line) {
                first = &stage;
                firstId = id;
            }
        }
        return bad(first->line, "stage " + std::to_string(firstId) + " (" + first->stage + ") is never ended");
    }
    return true;
}

}  // namespace kelvane::timing
