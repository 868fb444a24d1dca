// A window of the tests' own that shows the setup wizard or the disc install panel with step
// functions the test chooses, reports what the window shows on standard output ("state form",
// "state running", ...) and photographs each state once. Not part of the product.
//
//   window_test_host wizard --root DIR [--iso IMAGE] [--install-only] [--packaged] [--installed]
//                           [--problem TEXT] [--steps pass|hold|fail] [--hold-child SECONDS] [--shots DIR]
//   window_test_host panel --folder DIR [--disc 0|1] [--shots DIR]
//   window_test_host sleep SECONDS      the held child: sleeps, on every platform alike
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "setup/window/disc_install_panel.h"
#include "setup/process/process.h"
#include "setup/program_folder.h"
#include "setup/window/wizard.h"
#include "setup/window/wizard_frame-imgui.h"
#include "setup/window/wizard_window-glfw.h"

namespace fs = std::filesystem;
using namespace verdax::setup;

namespace {

// The state photographed once it has been on screen for a few frames, so the picture is settled.
constexpr int settleFrames = 5;

// This program itself, started again as the held child.
fs::path self;

// "hold" keeps the translation step busy until the run is cancelled; with a child, the step waits
// on "window_test_host sleep SECONDS" like it would on the recompiler, so the test can see that no
// process is left.
SetupSteps hostSteps(const std::string& mode, const std::string& holdChild) {
    SetupSteps steps;
    steps.generate = [mode, holdChild](const SetupOptions&, const StepEnvironment& context,
                                       std::string& error) {
        if (mode == "fail") {
            error = "the test host's translator stands in for a failure";
            return false;
        }
        if (mode == "hold") {
            context.progress(0.5, "holding until cancelled");
            if (!holdChild.empty())
                runProcess(self, {"sleep", holdChild}, {}, context.logs / "hold.log", context.cancel);
            while (!context.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return false;
        }
        context.log("the test host skips the translation");
        return true;
    };
    steps.lift = [](const SetupOptions&, const StepEnvironment&, std::string&) { return true; };
    steps.build = [](const SetupOptions& options, const StepEnvironment&, fs::path& game, std::string&) {
        game = gameExecutable(options.effectiveBuildDir());
        return true;
    };
    return steps;
}

class StateReporter {
public:
    explicit StateReporter(std::string shots) : shots_(std::move(shots)) {}

    // The screenshot path for this frame ("" for none) after noting the state shown in it.
    std::string frame(const std::string& state) {
        if (state != state_) {
            state_ = state;
            frames_ = 0;
            std::printf("state %s\n", state.c_str());
            std::fflush(stdout);
        }
        ++frames_;
        if (shots_.empty() || frames_ != settleFrames || taken_[state]) return {};
        taken_[state] = true;
        return (fs::path(shots_) / (state + ".png")).string();
    }

private:
    std::string shots_;
    std::string state_;
    int frames_ = 0;
    std::map<std::string, bool> taken_;
};

// Runs the frames of `window` until it is asked to close; `frame` draws one and names its state.
bool hostFrames(detail::ImGuiWindow& window, const char* title, const std::string& shots,
                const std::function<std::string()>& frame) {
    detail::WindowSettings settings;
    settings.title = title;
    std::string error;
    if (!window.open(settings, error)) {
        std::fprintf(stderr, "window_test_host: %s\n", error.c_str());
        return false;
    }
    StateReporter reporter(shots);
    while (window.beginFrame()) {
        std::string shot = reporter.frame(frame());
        if (!window.endFrame(shot, error)) {
            std::fprintf(stderr, "window_test_host: %s\n", error.c_str());
        } else if (!shot.empty()) {
            // Only once the file is complete, so a test that sees the line can read it.
            std::printf("shot %s\n", shot.c_str());
            std::fflush(stdout);
        }
    }
    return true;
}

std::string wizardState(const Wizard& wizard) {
    FrameView view = frameView(wizard);
    if (!view.hasRun) return "form";
    if (view.status.running) return "running";
    if (view.status.succeeded) return "finished";
    return view.status.cancelled ? "cancelled" : "failed";
}

int runWizardHost(const std::map<std::string, std::string>& args) {
    WizardConfig config;
    config.options.layout.root = args.at("--root");
    config.options.discs = supportedDiscs;
    config.options.installOnly = args.count("--install-only") > 0;
    config.installKnown = args.count("--packaged") > 0;
    config.expansionInstalled = args.count("--installed") > 0;
    if (args.count("--iso")) config.iso = args.at("--iso");
    if (args.count("--problem")) config.problem = args.at("--problem");
    Wizard wizard(config);
    wizard.steps = hostSteps(args.count("--steps") ? args.at("--steps") : "pass",
                             args.count("--hold-child") ? args.at("--hold-child") : "");

    detail::ImGuiWindow window;
    bool shown = hostFrames(window, "VERDAX setup", args.count("--shots") ? args.at("--shots") : "", [&] {
        detail::drawWizardFrame(wizard, window);
        return wizardState(wizard);
    });
    if (!shown) return 2;
    std::string last = wizardState(wizard);
    wizard.run.reset();
    window.close();
    std::printf("closed %s\nresult %d\n", last.c_str(), wizard.result ? 1 : 0);
    return 0;
}

int runPanelHost(const std::map<std::string, std::string>& args) {
    std::size_t index = args.count("--disc") ? std::stoul(args.at("--disc")) : 0;
    std::span<const DiscSpec> discs = supportedDiscs;
    if (index >= discs.size()) {
        std::fprintf(stderr, "window_test_host: no supported disc %zu\n", index);
        return 2;
    }
    DiscInstallPanel panel(args.at("--folder"), &discs[index]);
    detail::ImGuiWindow window;
    bool shown = hostFrames(window, "VERDAX panel host", args.count("--shots") ? args.at("--shots") : "", [&] {
        for (const std::string& path : window.takeDropped()) panel.dropped(path);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("game", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove);
        ImGui::TextUnformatted("A game window with a disc install panel");
        ImGui::Separator();
        bool ready = panel.draw();
        ImGui::End();
        SetupStatus status = panel.status();
        return std::string(ready                  ? "ready"
                               : status.running   ? "installing"
                               : status.failed    ? "failed"
                               : status.cancelled ? "cancelled"
                                                  : "choosing");
    });
    window.close();
    return shown ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_test_host wizard|panel [options]\n");
        return 2;
    }
    std::map<std::string, std::string> args;
    for (int i = 2; i < argc; ++i) {
        std::string name = argv[i];
        bool takesValue = name == "--root" || name == "--iso" || name == "--problem" || name == "--steps" ||
            name == "--shots" || name == "--folder" || name == "--disc" || name == "--hold-child";
        args[name] = takesValue && i + 1 < argc ? argv[++i] : "";
    }
    std::string mode = argv[1];
    if (mode == "sleep" && argc == 3) {
        std::this_thread::sleep_for(std::chrono::duration<double>(std::stod(argv[2])));
        return 0;
    }
    self = programFolder(argc, argv) / fs::path(argv[0]).filename();
    if (mode == "wizard" && args.count("--root")) return runWizardHost(args);
    if (mode == "panel" && args.count("--folder")) return runPanelHost(args);
    std::fprintf(stderr, "window_test_host: unknown mode or missing folder\n");
    return 2;
}
