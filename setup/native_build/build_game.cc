/*
 * Configures and builds the game project with CMake, sends all tool output to one log, and records
 * each phase as a timing stage. buildGame first makes every path absolute and clears the log. It
 * resets the build folder when the release has moved or when the compiler identity recorded by the
 * last successful configure differs. It then configures, writes the new identity record, deletes
 * any earlier game executable and builds the target. It copies Ninja's log beside the build log
 * and accepts the result only when the executable now exists.
 */
#include "setup/native_build/build_game.h"

#include <fstream>
#include <system_error>

#include "setup/files/atomic_write.h"
#include "setup/files/copy_file.h"
#include "setup/files/utf8_path.h"
#include "setup/cache/cache_key.h"
#include "setup/native_build/build_reset.h"
#include "setup/native_build/configure_args.h"
#include "setup/native_build/toolchain_identity.h"
#include "setup/layout/setup_options.h"

namespace verdax::setup {

namespace fs = std::filesystem;
using kelvane::timing::Session;
using kelvane::timing::Stage;

namespace {

// Opens the log afresh in append mode for each note, so the text lands after whatever the tools
// have already written; a failed open writes nothing and reports nothing.
void appendToLog(const fs::path& logFile, const std::string& text) {
    std::ofstream out(logFile, std::ios::binary | std::ios::app);
    out << text;
}

// Reads only the first line, without its line end; a missing or unreadable file gives an empty
// string, so a missing record never matches a computed identity.
std::string firstLine(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    std::getline(in, line);
    return line;
}

// The child runs in the release folder, so every path handed to it must stand on its own.
fs::path absoluteForm(const fs::path& path) {
    // An empty path stays empty, so an optional tool keeps meaning "not provided" for the empty()
    // checks that follow.
    if (path.empty() || path.is_absolute()) return path;
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    // When the absolute form cannot be computed, the relative path is returned unchanged instead
    // of failing.
    return ec ? path : absolute;
}

// A bare program name ("cmake") is looked up on the search path and stays as it is.
fs::path absoluteToolForm(const fs::path& path) { return path.has_parent_path() ? absoluteForm(path) : path; }

// Cancellation is checked first, so a cancelled tool is never reported as failed; a tool that
// never started counts as failed.
const char* stageResult(const ProcessResult& result) {
    if (result.cancelled) return "cancelled";
    return result.started && result.exitCode == 0 ? "success" : "failed";
}

// A tool killed from outside prints nothing about it, so its log would end on its last ordinary line:
// the way it ended goes into the log and the timing record.
void noteExit(const fs::path& logFile, Stage& stage, const fs::path& program, const ProcessResult& result) {
    // A tool that never started or was cancelled has no exit code worth recording.
    if (!result.started || result.cancelled) return;
    stage.fields["exit_code"] = std::to_string(result.exitCode);
    // A zero exit code goes into the timing record but adds no note to the log.
    if (result.exitCode == 0) return;
    std::string note = "-- " + utf8(program.filename()) + " ended with exit code " + std::to_string(result.exitCode);
    // The shell's convention for a program ended by a signal.
    if (result.exitCode > 128 && result.exitCode < 128 + 65)
        note += " (ended by signal " + std::to_string(result.exitCode - 128) + ")";
    // Example: exit code 137 adds "(ended by signal 9)"; codes of 128 or less, or of 193 and
    // above, get no signal note.
    appendToLog(logFile, note + "\n");
}

// Turns a tool's result into the build's outcome; true when the tool succeeded.
bool toolSucceeded(const ProcessResult& result, const char* failure, const fs::path& logFile, std::string& error) {
    // Cancellation wins over every other outcome and leaves the error empty, which is how callers
    // tell a cancel from a failure.
    if (result.cancelled) {
        error.clear();
        return false;
    }
    // A tool that could not be launched reports the launcher's own message instead of pointing at
    // the log.
    if (!result.started) {
        error = result.error;
        return false;
    }
    if (result.exitCode != 0) {
        // The failure text ends with the log's path, so the user learns where to look.
        error = std::string(failure) + utf8(logFile);
        return false;
    }
    return true;
}

// Copies Ninja's per-edge log out of the build folder and beside the build log, named after the
// session's run so each run keeps its own copy; a missing log finishes the stage as "unavailable"
// rather than "failed".
void snapshotNinjaLog(Session& session, std::uint64_t parent, const fs::path& buildDir, const fs::path& logFile) {
    Stage stage(&session, "ninja_log_snapshot", parent);
    const fs::path ninjaLog = buildDir / ".ninja_log";
    std::error_code ec;
    if (!fs::exists(ninjaLog, ec)) {
        stage.finish("unavailable");
        return;
    }
    const fs::path copy = logFile.parent_path() / ("ninja-" + session.run + ".tsv");
    stage.finish(copyFileOver(ninjaLog, copy, ec) ? "success" : "failed");
}

}  // namespace

bool buildGame(const GameBuild& build, const StepEnvironment& environment, fs::path& game, std::string& error) {
    // Every path becomes absolute here because the tools run with the release root as their
    // working folder.
    const fs::path root = absoluteForm(environment.release.root);
    const fs::path buildDir = absoluteForm(build.buildDir);
    const fs::path logFile = absoluteForm(build.logFile);
    const fs::path recompRoot = absoluteForm(build.recompRoot);
    const BuildProgressCallback& progress = build.progress;
    const std::atomic<bool>* cancel = environment.cancel;
    Session* session = environment.session;
    const std::uint64_t parent = environment.parent;
    // A copy, so making its paths absolute leaves the environment's tools as they were.
    BuildTools tools = environment.release.tools;
    for (fs::path* tool : {&tools.cmake, &tools.ninja, &tools.llvmMingw, &tools.ffmpegZip, &tools.clang, &tools.ffmpeg})
        *tool = absoluteToolForm(*tool);

    std::error_code ec;
    fs::create_directories(buildDir, ec);
    fs::create_directories(logFile.parent_path(), ec);
    // Every later write appends, so the old log is removed to make this log hold only this build;
    // errors in these three calls are not checked.
    fs::remove(logFile, ec);

    // Runs before any other note, so a reset for a moved release is the first line of the fresh
    // log.
    if (resetBuildIfMoved(buildDir, root / "app"))
        appendToLog(logFile,
                    "-- the release moved to " + slashText(root) + ": the build configuration was reset\n");

    Stage identityStage(session, "compiler_identity", parent);
    const std::string identity = toolchainIdentity(root, tools, error);
    identityStage.fields["compiler_sdk_sha256"] = identity.empty() ? "unavailable" : identity;
    const fs::path record = buildDir / kToolchainRecord;
    // Only a bundled compiler has an identity; with the system compiler, no record is compared or
    // written.
    if (!tools.llvmMingw.empty() || !tools.clang.empty()) {
        // A bundled compiler whose identity cannot be computed stops the build before configuring,
        // with toolchainIdentity's error.
        if (identity.empty()) return false;
        // A missing record reads as an empty line, so an existing configuration without a record
        // is also reset; a folder never configured has nothing to reset.
        if (firstLine(record) != identity && fs::exists(buildDir / "CMakeCache.txt", ec)) {
            detail::resetConfiguration(buildDir);
            appendToLog(logFile, "-- bundled compiler identity changed: resetting native configuration and objects\n");
        }
    }
    identityStage.finish("success");

    {
        Stage stage(session, "configure", parent);
        const ProcessResult result = runWithProgress(tools.cmake, gameConfigureArgs(root, buildDir, tools, recompRoot),
                                                     root, logFile, "configure", progress, cancel);
        noteExit(logFile, stage, tools.cmake, result);
        stage.finish(stageResult(result));
        if (!toolSucceeded(result, "configuring the build failed; see ", logFile, error)) return false;
        // The record is written only after configure succeeds, so a failed configure leaves no
        // record claiming that this compiler configured the folder.
        if (!identity.empty() && !atomicWrite(record, identity + "\n", error)) return false;
    }

    // The game of an earlier build must not pass for this one's: a project whose executable moved
    // elsewhere would otherwise finish "successfully" beside the old game.
    const fs::path builtGame = gameExecutable(buildDir);
    // A missing executable is no error for remove; only a failed removal of an existing one stops
    // the build.
    fs::remove(builtGame, ec);
    if (ec) {
        error = "cannot remove the earlier game " + utf8(builtGame) + " (" + ec.message() + ")";
        return false;
    }

    // The build runs through cmake --build, which drives the generator chosen at configure.
    Stage ninjaStage(session, "ninja", parent);
    const ProcessResult built =
        runWithProgress(tools.cmake, {"--build", slashText(buildDir), "--target", "verdax"}, root, logFile,
                        "build", progress, cancel);
    noteExit(logFile, ninjaStage, tools.cmake, built);
    ninjaStage.finish(stageResult(built));

    // Ninja's log is copied even after a failed or cancelled build, but only with a timing
    // session, because the copy's name comes from the session's run.
    if (session) snapshotNinjaLog(*session, parent, buildDir, logFile);

    if (!toolSucceeded(built, "compiling the game failed; see ", logFile, error)) return false;
    game = builtGame;
    // A build can succeed without producing the executable at this path, and that case is reported
    // rather than returned as a game.
    if (!fs::exists(game, ec)) {
        error = "the build finished but " + utf8(game) + " is missing";
        return false;
    }
    return true;
}

}  // namespace verdax::setup
