#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace kelvane::timing {

// One line of a timing file as `Session::record` writes it. `duration`, `result`, `counts` and `fields`
// belong to end lines.
struct TimingLine {
    std::string run, producer, profile, stage, event, result;
    std::uint64_t id = 0, parent = 0;
    std::int64_t at = 0, duration = 0;
    std::map<std::string, std::uint64_t> counts;
    std::map<std::string, std::string> fields;
};

// Reads one line (without its line feed) in exactly the layout `Session::record` writes.
bool parseTimingLine(std::string_view text, TimingLine& line, std::string& error);

// Checks a whole timing file against the line layout that a run's stages write through
// `Session::record`: keys in their order, counts and fields on end lines only, one run, ids increasing,
// every end matching an open begin, and every begun stage ended.
// On failure `badLine` is the 1-based number of the first offending line and `error` says why.
bool checkTimingText(std::string_view text, std::size_t& lines, std::size_t& badLine, std::string& error);

}  // namespace kelvane::timing
