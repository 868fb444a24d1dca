#pragma once

#include <filesystem>
#include <string>

namespace verdax::setup {

// The whole file in `content`. False when it cannot be opened or read to its end; `opened`, when
// given, tells the two apart.
bool readWholeFile(const std::filesystem::path& file, std::string& content, bool* opened = nullptr);

// The file's first line in `line`, without its line end ("\n" or "\r\n"). False when the file cannot
// be opened or holds nothing.
bool readFirstLine(const std::filesystem::path& file, std::string& line);

}  // namespace verdax::setup
