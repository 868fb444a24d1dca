#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace verdax::setup::detail {

// The program path as exec needs it. A relative path with a folder part names a file relative to the
// setup's current folder (as on Windows), not to the child's working folder.
std::string programPath(const std::filesystem::path& executable);

// The argument vector of exec: the executable, then the arguments, then a null pointer. Built before
// fork(), as the child may not allocate.
struct Argv {
    std::vector<std::string> storage;
    std::vector<char*> pointers;

    Argv(const std::filesystem::path& executable, const std::vector<std::string>& arguments);
};

// Starts `program` with the signal state a fresh process expects: ignored signals and a blocked mask
// would otherwise survive exec. Returns errno, as exec returns only on failure. Async-signal-safe.
int execProgram(const char* program, char* const* argv);

}  // namespace verdax::setup::detail
