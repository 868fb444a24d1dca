#pragma once

#include <filesystem>
#include <string>

#include "setup/native_build/build_progress.h"
#include "setup/layout/setup_options.h"
#include "setup/run/step_environment.h"

namespace verdax::setup {

// The "Compile the game" step of a run: builds the game from the environment's release into the run's
// build folder, with the generated code of the data folder, logging into "build.log" of the run's log folder.
bool buildStep(const SetupOptions& options, const StepEnvironment& environment, std::filesystem::path& game,
               std::string& error);

namespace detail {

struct BuildReport {
    double fraction = 0;
    std::string message;
};

// What the run shows for a state of the build.
BuildReport describeBuildProgress(const BuildProgress& progress);

}  // namespace detail

}  // namespace verdax::setup
