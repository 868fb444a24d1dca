#pragma once

#include <filesystem>
#include <string>

namespace verdax::setup {

// Paths are bytes on this system and texts are UTF-8, so both conversions keep the bytes.
std::string utf8(const std::filesystem::path& path);
std::filesystem::path fromUtf8(const std::string& text);

// The path's UTF-8 text with every backslash turned into "/": the form of cache input names, records
// and messages about files.
std::string slashText(const std::filesystem::path& path);

// A path text with letter case folded where the file system ignores it (Windows), so that two
// spellings of one folder compare equal; unchanged where they name two folders.
std::string foldedCase(std::string text);

}  // namespace verdax::setup
