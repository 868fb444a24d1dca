#pragma once

#include <filesystem>
#include <string>

namespace verdax::setup {

// A path's UTF-8 text and back. Linux paths are bytes and the texts UTF-8, so both keep the bytes;
// Windows paths are UTF-16 and are converted.
std::string utf8(const std::filesystem::path& path);
std::filesystem::path fromUtf8(const std::string& text);

// The path's UTF-8 text with every backslash turned into "/": the form of cache input names, records
// and messages about files.
std::string slashText(const std::filesystem::path& path);

}  // namespace verdax::setup
