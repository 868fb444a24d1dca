#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace verdax::setup {

// The parsed command line.
struct Args {
    std::filesystem::path iso;
    std::filesystem::path baseIso;
    std::filesystem::path root;
    bool noWindow = false;
    bool rebuild = false;
    bool checkReady = false;
};

inline constexpr const char* usageText =
    "usage: verdax_setup --iso <VERDAX.iso> [--verd-iso <VERD.iso>] [--root <dir>] --no-window\n";

// Scans from the first argument after the program path. Unknown arguments, and an option that needs
// a value but stands last, are ignored; a later occurrence of an option replaces an earlier one.
Args parseArgs(const std::vector<std::string>& arguments);

// The whole program: returns the exit code (0, 1, 2 or 3).
int setupMain(int argc, char** argv);

}  // namespace verdax::setup
