#pragma once

#include <filesystem>

namespace verdax::setup {

// CMake refuses a build folder configured from another source folder. When the folder recorded in
// `buildDir`'s CMake cache is not `sourceDir` (compared without regard to trailing slashes, and to
// letter case only where the file system ignores it), the configuration is dropped so the next
// configure starts afresh; the objects stay. True when it reset.
bool resetBuildIfMoved(const std::filesystem::path& buildDir, const std::filesystem::path& sourceDir);

namespace detail {
// Drops CMake's configuration of a build folder ("CMakeCache.txt", "CMakeFiles") and the record of the
// compiler it was made with, which no longer describes it; errors are ignored.
void resetConfiguration(const std::filesystem::path& buildDir);
}  // namespace detail

}  // namespace verdax::setup
