#include "setup/native_build/build_step.h"

#include "setup/layout/data_folder.h"
#include "setup/native_build/build_game.h"
#include "setup/run/run.h"

namespace verdax::setup {

namespace fs = std::filesystem;

namespace detail {

BuildReport describeBuildProgress(const BuildProgress& progress) {
    if (progress.total < 1)
        return {0, progress.phase == "configure" ? "configuring the build" : "building and linking"};
    const char* prefix = progress.phase == "link" ? "linking: " : "building: ";
    return {static_cast<double>(progress.done) / progress.total,
            prefix + std::to_string(progress.done) + "/" + std::to_string(progress.total) + " build edges"};
}

}  // namespace detail

bool buildStep(const SetupOptions& options, StepContext& context, fs::path& game, std::string& error) {
    const fs::path buildDir = options.effectiveBuildDir();
    const fs::path logFile = options.effectiveLogDir() / "build.log";
    const fs::path recompRoot = options.dataDir.empty() ? fs::path() : DataFolder{options.dataDir}.generatedRoot();
    auto report = [&context](const BuildProgress& progress) {
        const detail::BuildReport shown = detail::describeBuildProgress(progress);
        context.progress(shown.fraction, shown.message);
    };
    return buildGame(options.root, buildDir, options.tools, logFile, report, game, error, context.cancelFlag(),
                     recompRoot, context.timing(), context.timingParent());
}

}  // namespace verdax::setup
