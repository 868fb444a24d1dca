#pragma once

#include <filesystem>
#include <string>

namespace verdax::setup {

// The path's UTF-8 text and back. Where paths are bytes (POSIX) both keep the bytes; Windows paths are
// UTF-16 and are converted.
std::string utf8(const std::filesystem::path& path);
std::filesystem::path fromUtf8(const std::string& text);

// The path's UTF-8 text with "/" between its parts: the form of cache input names, records,
// configuration files and CMake arguments. Where a backslash separates parts (Windows) it becomes
// "/"; where it is an ordinary character of a name, it stays.
std::string slashText(const std::filesystem::path& path);

// A path text with letter case folded where the file system ignores it (Windows), so that two
// spellings of one folder compare equal; unchanged where they name two folders.
std::string foldedCase(std::string text);

}  // namespace verdax::setup
