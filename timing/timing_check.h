#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvane::timing {

// Checks a whole timing file against the line layout that a run's stages write through
// `Session::record`: keys in their order, counts and fields on end lines only, one run, ids increasing,
// every end matching an open begin, and every begun stage ended.
// On failure `badLine` is the 1-based number of the first offending line and `error` says why.
bool checkTimingText(std::string_view text, std::size_t& lines, std::size_t& badLine, std::string& error);

}  // namespace kelvane::timing
