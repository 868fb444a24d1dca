#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace verdax {

// Everything read whole (records, configurations, a disc's executables and modules) is far smaller;
// a path that names a device or a huge file by mistake must not fill the memory first.
inline constexpr std::uintmax_t kWholeFileLimit = std::uintmax_t{64} << 20;

// The whole file in `content`. False when it cannot be opened or read to its end, and for anything
// that is not a regular file (a folder, a device, a pipe) or is larger than `kWholeFileLimit`;
// `opened`, when given, is true for those last ones and for read errors, false when nothing could be
// opened.
bool readWholeFile(const std::filesystem::path& file, std::string& content, bool* opened = nullptr);
bool readWholeFile(const std::filesystem::path& file, std::vector<std::uint8_t>& content, bool* opened = nullptr);

// The file's first line in `line`, without its line end ("\n" or "\r\n"). False when the file cannot
// be opened or holds nothing.
bool readFirstLine(const std::filesystem::path& file, std::string& line);

}  // namespace verdax
