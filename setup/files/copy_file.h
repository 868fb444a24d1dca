#pragma once

#include <filesystem>
#include <system_error>

namespace verdax::setup {

// Copies a regular file's bytes to `to`, replacing a file that is there. On Windows through CopyFileW:
// std::filesystem::copy_file of mingw-w64's library takes any two files of one drive for the same file (its
// stat reports no file identity there) and refuses to replace the destination.
bool copyFileOver(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec);

}  // namespace verdax::setup
