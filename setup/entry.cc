/*
 * Runs the setup program: it parses the command line, finds the project root and builds
 * SetupOptions, and a root with a BUILD_ID file makes it a packaged build. A ready packaged build
 * starts the game at once, and --check-ready only reports readiness. Otherwise setup runs in the
 * console with --no-window, or in the window, which falls back to the console when it cannot open.
 * Exit codes are 0 on success, 1 when the game cannot be launched, 2 for a problem or bad usage,
 * and 3 for not ready.
 */
#include "setup/entry.h"

#include <cstdio>
#include <system_error>

#include "setup/cache/build_ready.h"
#include "setup/console/console.h"
#include "setup/disc/disc.h"
#include "setup/display.h"
#include "fileio/read_file.h"
#include "setup/files/utf8_path.h"
#include "setup/layout/data_folder.h"
#include "setup/layout/layout.h"
#include "setup/layout/setup_options.h"
#include "setup/process/process.h"
#include "setup/program_folder.h"
#include "setup/window/wizard_config.h"

namespace verdax::setup {

namespace fs = std::filesystem;

namespace {

// symlink_status does not follow links, so a dangling link still counts as present, while an error
// reading the status gives false.
bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec)) && !ec;
}

bool installed(const SetupOptions& options, std::size_t index) {
    // An index with no disc entry counts as not installed.
    const DiscSpec* disc = discEntry(options.discs, index);
    return disc && installState(dataFolder(options).games(), *disc) == InstallState::Installed;
}

int startGame(const fs::path& game, const fs::path& dataDir) {
    std::string error;
    // The game gets no arguments, and a launch failure is reported on stderr and becomes exit code
    // 1.
    if (!launchDetached(game, {}, dataDir, error)) {
        std::fprintf(stderr, "verdax_setup: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

// False with the reason when no window can be shown.
bool windowAvailable(WizardWindow window, std::string& reason) {
    if (!window) {
        reason = "the setup window is not available in this build (use --no-window)";
        return false;
    }
    return displayAvailable(reason);
}

int runConsole(const Args& args, SetupOptions options, const std::string& problem) {
    // A problem found earlier ends the console run with code 2 before anything is attempted.
    if (!problem.empty()) {
        std::fprintf(stderr, "verdax_setup: %s\n", problem.c_str());
        return 2;
    }
    // The console setup runs when an ISO is named, or in a packaged build whose expansion disc is
    // already installed; otherwise usage is printed.
    if (!args.iso.empty() || (!options.buildId.empty() && installed(options, expansionDiscIndex))) {
        // options is a copy, so the ISO paths set here do not reach the caller's options.
        options.iso = args.iso;
        options.baseIso = args.baseIso;
        return runWizardConsole(options);
    }
    std::fputs(usageText, stderr);
    return 2;
}

}  // namespace

Args parseArgs(const std::vector<std::string>& arguments) {
    Args args;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (a == "--iso" && hasValue)
            args.iso = fromUtf8(arguments[++i]);
        else if (a == "--verd-iso" && hasValue)
            args.baseIso = fromUtf8(arguments[++i]);
        else if (a == "--root" && hasValue)
            args.root = fromUtf8(arguments[++i]);
        else if (a == "--rebuild")
            args.rebuild = true;
        else if (a == "--no-window")
            args.noWindow = true;
        else if (a == "--check-ready")
            args.checkReady = true;
    }
    return args;
}

int setupMain(int argc, char** argv, WizardWindow window) {
    std::vector<std::string> arguments;
    // argv[0] is the program path and is not parsed.
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    const Args args = parseArgs(arguments);
    // Attached before anything is printed, so early errors reach the console.
    if (args.noWindow) attachParentConsole();

    fs::path root = args.root;
    // Without --root, the program's own folder is searched first and the current folder second.
    if (root.empty()) {
        root = findRoot(programFolder(argc, argv));
        if (root.empty()) {
            std::error_code ec;
            root = findRoot(fs::current_path(ec));
        }
    }

    SetupOptions options;
    options.discs = supportedDiscs;
    std::string problem;
    if (root.empty()) {
        problem = "cannot find the project folder (app/ and recomp/) next to this program";
    } else {
        SetupLayout layout;
        if (findLayout(root, runningOnWindows, layout, problem)) options.layout = layout;
    }
    // Set even when findLayout failed or the root is empty, replacing any root the layout held.
    options.layout.root = root;
    std::string buildId;
    if (!root.empty()) readFirstLine(root / "BUILD_ID", buildId);

    // A BUILD_ID file marks a packaged build, which uses the cache and needs the player data
    // folder.
    if (!buildId.empty()) {
        fs::path dataDir = playerDataDir();
        if (dataDir.empty()) problem = "no player data folder (LOCALAPPDATA / HOME not set)";
        options.dataDir = dataDir;
        options.buildId = buildId;
        options.packaged = true;
        options.useCache = true;
        options.rebuild = args.rebuild;
    }
    const fs::path game = gameExecutable(options.effectiveBuildDir());

    bool ready = false;
    // Ready only for a packaged build with no problem, no --rebuild, the game present and the
    // expansion disc installed; buildReady then decides, and its message is dropped.
    if (!buildId.empty() && problem.empty() && !args.rebuild && present(game) && installed(options, expansionDiscIndex)) {
        std::string scratch;
        ready = buildReady(options.layout.root, options.effectiveBuildDir(), buildId, scratch);
    }

    if (args.checkReady) {
        std::puts(ready ? "ready" : "setup required");
        return ready ? 0 : 3;
    }
    // A ready build goes straight to the game unless the console setup was asked for.
    if (ready && !args.noWindow) return startGame(game, options.dataDir);
    if (args.noWindow) return runConsole(args, options, problem);

    // A player on a machine without a display still gets a setup: the console one, which then ends as
    // the window's does, with the game started.
    std::string noWindow;
    // Captures by reference, so noWindow holds whichever reason was set last before the call.
    auto consoleInstead = [&] {
        // A Windows program without a window of its own has no console either unless it asks for one.
        attachParentConsole();
        if (!errorsVisible()) {
            // Started plainly (a double-click): a console setup would run unseen. Say why, and how to run it.
            showMessage("verdax_setup: " + noWindow + "\n\nThe console setup runs from a console:\n" + usageText);
            return 2;
        }
        std::fprintf(stderr, "verdax_setup: %s; running the console setup\n", noWindow.c_str());
        const int code = runConsole(args, options, problem);
        // A successful console run in a packaged build ends by starting the game, as the window
        // path does.
        if (code == 0 && !buildId.empty()) return startGame(game, options.dataDir);
        return code;
    };
    if (!windowAvailable(window, noWindow)) return consoleInstead();
    WizardConfig config;
    config.options = options;
    config.problem = problem;
    config.iso = args.iso;
    config.baseIso = args.baseIso;
    if (!buildId.empty()) {
        // Install states are read only for packaged builds, and installKnown marks them as filled
        // in.
        config.expansionInstalled = installed(options, expansionDiscIndex);
        config.baseInstalled = installed(options, baseDiscIndex);
        config.installKnown = true;
    }
    bool succeeded = false;
    // A window that fails to open falls back to the console setup with its reason.
    if (!window(config, succeeded, noWindow)) return consoleInstead();
    if (succeeded && !buildId.empty()) return startGame(game, options.dataDir);
    // Every other window run ends with 0, whether or not a setup succeeded.
    return 0;
}

}  // namespace verdax::setup
