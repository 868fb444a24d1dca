/*
 * Connects the compile step to buildGame. It fills in the build folder, the log file and the
 * generated-code folder from the options, and turns each progress state into a fraction and a
 * message for the run.
 */
#include "setup/native_build/build_step.h"

#include "setup/layout/data_folder.h"
#include "setup/native_build/build_game.h"

namespace verdax::setup {

namespace fs = std::filesystem;

namespace detail {

BuildReport describeBuildProgress(const BuildProgress& progress) {
    if (progress.total < 1)
        return {0, progress.phase == "configure" ? "configuring the build" : "building and linking"};
    const char* prefix = progress.phase == "link" ? "linking: " : "building: ";
    // Example: {30, 120, "link"} shows 0.25 and "linking: 30/120 build edges".
    return {static_cast<double>(progress.done) / progress.total,
            prefix + std::to_string(progress.done) + "/" + std::to_string(progress.total) + " build edges"};
}

}  // namespace detail

bool buildStep(const SetupOptions& options, const StepEnvironment& environment, fs::path& game, std::string& error) {
    GameBuild build;
    build.buildDir = options.effectiveBuildDir();
    build.logFile = environment.logs / "build.log";
    // An empty data folder leaves the recomp root empty, so the game project uses its own default.
    build.recompRoot = options.dataDir.empty() ? fs::path() : DataFolder{options.dataDir}.generatedRoot();
    // The callback holds the environment by reference, which stays valid because buildGame returns
    // before this function does.
    build.progress = [&environment](const BuildProgress& progress) {
        const detail::BuildReport shown = detail::describeBuildProgress(progress);
        environment.progress(shown.fraction, shown.message);
    };
    return buildGame(build, environment, game, error);
}

}  // namespace verdax::setup
