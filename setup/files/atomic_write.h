#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace verdax::setup {

// Writes `content` to `file` through a temporary file beside it ("<name>.tmp-" + a new run id) that replaces
// the final file in one step, so a reader sees either the old or the new content, never a part. It
// returns only once the data and the replacement are on disk. The temporary file never outlives the
// call. Records and configuration files that later runs trust are all written this way.
bool atomicWrite(const std::filesystem::path& file, std::string_view content, std::string& error);

namespace detail {
// The platform's halves of atomicWrite (atomic_write-posix.cc, atomic_write-win32.cc).
// Creates or truncates `file` and writes `content`: 0 once the data is on disk, or the system's error number.
int writeDurably(const std::filesystem::path& file, std::string_view content);
// Replaces `to` by `from` in one step that has reached the disk when it returns: 0, or the system's error number.
int replaceDurably(const std::filesystem::path& from, const std::filesystem::path& to);
}  // namespace detail

}  // namespace verdax::setup
