#pragma once

#include <filesystem>
#include <string>

namespace verdax::setup {

// Paths are bytes on this system and texts are UTF-8, so both conversions keep the bytes.
std::string utf8(const std::filesystem::path& path);
std::filesystem::path fromUtf8(const std::string& text);

}  // namespace verdax::setup
