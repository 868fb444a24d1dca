#pragma once

#include <filesystem>
#include <string>

namespace verdax::setup {

// Opens `folder` in the desktop's own file browser ("xdg-open" on Linux, "explorer.exe" on Windows),
// without waiting for it.
bool showFolder(const std::filesystem::path& folder, std::string& error);

// `name` as an argument that names the file of that name in the current folder. Windows takes "/" as
// a separator too, so one form serves both.
inline std::string inCurrentFolder(const std::string& name) { return "./" + name; }

}  // namespace verdax::setup
