#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "setup/layout/layout.h"
#include "setup/native_build/build_progress.h"
#include "setup/run/step_environment.h"

namespace verdax::setup {

// One build of the game: where it goes, where its tools write, where the generated code lies.
struct GameBuild {
    std::filesystem::path buildDir;
    std::filesystem::path logFile;
    std::filesystem::path recompRoot;  // may be empty: the game project's own default
    BuildProgressCallback progress;
};

// Configures the game project of the environment's release into `build.buildDir` with the release's
// tools and builds the target "verdax", all tool output going to `build.logFile`; `game` receives the
// executable. A build folder left by a moved release or by another compiler is reset first. Each phase
// is a timing stage under the environment's. A cancelled build returns false with an empty error.
bool buildGame(const GameBuild& build, const StepEnvironment& environment, std::filesystem::path& game,
               std::string& error);

}  // namespace verdax::setup
