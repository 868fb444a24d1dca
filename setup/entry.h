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

struct WizardConfig;  // setup/window/wizard_config.h

// The setup window. False with the reason when the window could not be opened; otherwise `succeeded`
// says whether a setup run succeeded while it was open.
using WizardWindow = bool (*)(const WizardConfig& config, bool& succeeded, std::string& error);

// The whole program: returns the exit code (0, 1, 2 or 3). Only the setup program links the window
// code (GLFW, OpenGL, Dear ImGui), so its main passes `window`; without one, or without a display to
// show it on, the entry runs the console front end instead.
int setupMain(int argc, char** argv, WizardWindow window = nullptr);

}  // namespace verdax::setup
