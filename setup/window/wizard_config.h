#pragma once

#include <filesystem>
#include <string>

#include "setup/layout/setup_options.h"

namespace verdax::setup {

// What the window front end receives from the entry.
struct WizardConfig {
    SetupOptions options;
    std::string problem;
    std::filesystem::path iso;
    std::filesystem::path baseIso;
    bool expansionInstalled = false;
    bool baseInstalled = false;
    bool installKnown = false;
};

}  // namespace verdax::setup
