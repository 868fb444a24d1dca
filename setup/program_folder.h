#pragma once

#include <filesystem>

namespace verdax::setup {

// The folder that holds the running program, where the release folder search begins; the current
// folder when the system does not say.
std::filesystem::path programFolder(int argc, char** argv);

}  // namespace verdax::setup
