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

}  // namespace verdax::setup
