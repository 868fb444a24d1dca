#pragma once

#include <filesystem>
#include <vector>

namespace kelvane {

// The full paths of the modules whose code runs in this process, the program itself excepted, in the
// order the loader brought them in. Throws std::runtime_error with the message when the walk fails.
std::vector<std::filesystem::path> producerDependencies();

}  // namespace kelvane
