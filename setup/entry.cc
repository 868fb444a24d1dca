#include "setup/entry.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "setup/cache/build_ready.h"
#include "setup/console/console.h"
#include "setup/disc/disc.h"
#include "setup/files/read_file.h"
#include "setup/files/utf8_path.h"
#include "setup/layout/layout.h"
#include "setup/layout/setup_options.h"
#include "setup/process/process.h"
#include "setup/window/wizard_config.h"

namespace verdax::setup {

namespace fs = std::filesystem;

namespace {

constexpr const char* gameExecutableName = runningOnWindows ? "verdax.exe" : "verdax";

// The folder of the running program. A program started through the search path has a bare name in
// argv[0]; the kernel still knows where it lives.
fs::path programFolder(int argc, char** argv) {
    std::error_code ec;
    if (argc < 1 || !argv[0] || !*argv[0]) return fs::current_path(ec);
    std::string self = argv[0];
    if (self.find('/') == std::string::npos) {
        fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        if (!ec) return exe.parent_path();
    }
    fs::path absolute = fs::absolute(fromUtf8(self), ec);
    return ec ? fs::current_path(ec) : absolute.parent_path();
}

bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec)) && !ec;
}

bool installed(const SetupOptions& options, std::size_t index) {
    const DiscSpec* disc = discEntry(options.discs, index);
    return disc && installState(options.dataDir, *disc) == InstallState::Installed;
}

int startGame(const fs::path& game, const fs::path& dataDir) {
    std::string error;
    if (!launchDetached(game, {}, dataDir, error)) {
        std::fprintf(stderr, "verdax_setup: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

// False with the reason when no window can be shown.
bool windowAvailable(WizardWindow window, std::string& reason) {
    if (!window) {
        reason = "this build has no setup window";
        return false;
    }
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) {
        reason = "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
        return false;
    }
    return true;
}

int runConsole(const Args& args, SetupOptions options, const std::string& problem) {
    if (!problem.empty()) {
        std::fprintf(stderr, "verdax_setup: %s\n", problem.c_str());
        return 2;
    }
    if (!args.iso.empty() || (!options.buildId.empty() && installed(options, expansionDiscIndex))) {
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
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    const Args args = parseArgs(arguments);
    if (args.noWindow) attachParentConsole();

    fs::path root = args.root;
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
        if (findLayout(root, runningOnWindows, layout, problem)) {
            options.recompiler = layout.recompiler;
            options.tools = layout.tools;
        }
    }
    options.root = root;
    std::string buildId;
    if (!root.empty()) readFirstLine(root / "BUILD_ID", buildId);

    if (!buildId.empty()) {
        fs::path dataDir = playerDataDir();
        if (dataDir.empty()) problem = "no player data folder (LOCALAPPDATA / HOME not set)";
        options.dataDir = dataDir;
        options.buildId = buildId;
        options.packaged = true;
        options.useCache = true;
        options.rebuild = args.rebuild;
    }
    const fs::path game = options.effectiveBuildDir() / gameExecutableName;

    bool ready = false;
    if (!buildId.empty() && problem.empty() && !args.rebuild && present(game) && installed(options, expansionDiscIndex)) {
        std::string scratch;
        ready = buildReady(options.root, options.effectiveBuildDir(), buildId, scratch);
    }

    if (args.checkReady) {
        std::puts(ready ? "ready" : "setup required");
        return ready ? 0 : 3;
    }
    if (ready && !args.noWindow) return startGame(game, options.dataDir);
    if (args.noWindow) return runConsole(args, options, problem);

    // A player on a machine without a display still gets a setup: the console one.
    std::string noWindow;
    if (!windowAvailable(window, noWindow)) {
        std::fprintf(stderr, "verdax_setup: %s; running the console setup\n", noWindow.c_str());
        return runConsole(args, options, problem);
    }
    WizardConfig config;
    config.options = options;
    config.problem = problem;
    config.iso = args.iso;
    config.baseIso = args.baseIso;
    if (!buildId.empty()) {
        config.expansionInstalled = installed(options, expansionDiscIndex);
        config.baseInstalled = installed(options, baseDiscIndex);
        config.installKnown = true;
    }
    bool succeeded = false;
    if (!window(config, succeeded, noWindow)) {
        std::fprintf(stderr, "verdax_setup: %s; running the console setup\n", noWindow.c_str());
        return runConsole(args, options, problem);
    }
    if (succeeded && !buildId.empty()) return startGame(game, options.dataDir);
    return 0;
}

}  // namespace verdax::setup
