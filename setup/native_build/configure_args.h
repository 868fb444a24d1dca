#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "setup/layout/layout.h"

namespace verdax::setup {

// The CMake arguments that configure the release's game project ("app") into `buildDir` with the
// release's own tools. Paths are given in forward-slash form. `recompRoot` (may be empty) is where the
// generated code lies.
std::vector<std::string> gameConfigureArgs(const std::filesystem::path& root, const std::filesystem::path& buildDir,
                                           const BuildTools& tools, const std::filesystem::path& recompRoot);

}  // namespace verdax::setup
