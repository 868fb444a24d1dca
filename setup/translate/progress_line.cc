// The recompiler's progress lines: "[setup-timing] " and a JSON object, of which only four members are
// looked at, each found by its first well-formed occurrence anywhere in the line. The search is written
// out by hand: the lines come from another program and may be very long, and a backtracking regular
// expression engine recurses once per digit.
#include <optional>
#include <string_view>

#include "setup/translate/codegen.h"

namespace verdax::setup::detail {

namespace {

constexpr std::string_view kPrefix = "[setup-timing] ";

bool isStageChar(char c) { return (c >= 'a' && c <= 'z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The first "stage":"name" whose name is one or more of [a-z_] followed by the closing quote.
std::optional<std::string_view> findStage(std::string_view line) {
    constexpr std::string_view key = "\"stage\":\"";
    for (std::size_t at = line.find(key); at != std::string_view::npos; at = line.find(key, at + 1)) {
        const std::size_t begin = at + key.size();
        std::size_t end = begin;
        while (end < line.size() && isStageChar(line[end])) ++end;
        if (end > begin && end < line.size() && line[end] == '"') return line.substr(begin, end - begin);
    }
    return std::nullopt;
}

// True when the first "event":"begin" or "event":"progress" exists.
bool findEvent(std::string_view line) {
    constexpr std::string_view key = "\"event\":\"";
    for (std::size_t at = line.find(key); at != std::string_view::npos; at = line.find(key, at + 1)) {
        const std::string_view rest = line.substr(at + key.size());
        if (rest.starts_with("begin\"") || rest.starts_with("progress\"")) return true;
    }
    return false;
}

enum class Count { Absent, Value, TooLarge };

// The first "name":digits, as an unsigned 64-bit number (leading zeros allowed).
Count findCount(std::string_view line, std::string_view key, std::uint64_t& value) {
    for (std::size_t at = line.find(key); at != std::string_view::npos; at = line.find(key, at + 1)) {
        std::size_t digit = at + key.size();
        if (digit >= line.size() || !isDigit(line[digit])) continue;
        value = 0;
        for (; digit < line.size() && isDigit(line[digit]); ++digit) {
            const std::uint64_t d = static_cast<std::uint64_t>(line[digit] - '0');
            if (value > (UINT64_MAX - d) / 10) return Count::TooLarge;
            value = value * 10 + d;
        }
        return Count::Value;
    }
    value = 0;
    return Count::Absent;
}

}  // namespace

bool parseProgressLine(const std::string& profile, const std::string& text, CodegenProgress& progress) {
    const std::string_view line(text);
    if (!line.starts_with(kPrefix)) return false;
    const std::optional<std::string_view> stage = findStage(line);
    if (!stage || !findEvent(line)) return false;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    if (findCount(line, "\"done\":", done) == Count::TooLarge) return false;
    if (findCount(line, "\"total\":", total) == Count::TooLarge) return false;
    if (total != 0 && total < done) return false;
    progress = CodegenProgress{profile, std::string(*stage), done, total};
    return true;
}

}  // namespace verdax::setup::detail
