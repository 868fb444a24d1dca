#pragma once

#include <filesystem>

namespace verdax::setup {

// The running program's own file, as the system knows it (not argv[0], which is whatever the starting
// program wrote); false when the system does not say.
bool runningProgram(std::filesystem::path& file);

}  // namespace verdax::setup
