#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace verdax::setup {

// UTF-8 to UTF-16 (an invalid sequence becomes U+FFFD).
std::wstring widen(std::string_view text);

namespace detail {

// The command line of CreateProcessW: the executable, then each argument after one space, each quoted
// so that the child's own splitting gives it back unchanged.
std::wstring commandLine(const std::filesystem::path& executable, const std::vector<std::string>& arguments);

// A path as UTF-8, for messages.
std::string utf8Text(const std::filesystem::path& path);

}  // namespace detail
}  // namespace verdax::setup
