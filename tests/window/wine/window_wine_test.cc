// The Windows program's setup window under wine, in a private X server (a private Xvfb), driven with xdotool
// like the Linux window tests: the form of a Windows demo release and a typed disc image identified; the
// system's open-file dialog; a file manager's drop; Start running the first four steps and stopping at the
// compile step, which needs the release's own Windows toolchain, and the log folder opened; a window that
// cannot open; the disc install panel; a window that closes by itself after an install; a window closed
// during a run. This driver is a Linux program: it starts the Windows programs of the Windows tree (named by
// VERDAX_WINDOWS_BUILD_DIR) through scripts/wine, in that tree's wine-prefix-window. Pictures land in that
// tree's window-shots/.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_files.h"
#include "tests/window/x/demo_disc.h"
#include "tests/window/x/running_processes.h"
#include "tests/window/x/run_logs.h"
#include "tests/window/x/x_close.h"
#include "tests/window/x/x_drop.h"
#include "tests/window/x/x_driver.h"
#include "tests/window/x/x_photo.h"

namespace verdax::setup::testing {
namespace {

using verdax::testing::readFile;

const fs::path sourceDir = VERDAX_SOURCE_DIR;

// Steps 1 to 4 of the demo job under wine: the discs are copied, the recompiler runs four times and the
// lifters run in the setup program, all on a machine that may be busy with other work.
constexpr auto runPatience = std::chrono::minutes(10);

// The disc install panel in the test host: its path field, and Install below the "OK: ..." line.
constexpr int panelFieldX = 350, panelFieldY = 68;
constexpr int installX = 68, installY = 108;

// "Browse..." beside the expansion field's path.
constexpr int browseX = 760;

// The buttons of a finished run, on the line under the run's outcome: "Try again" and "Open the log folder",
// this one across this column; the dark style's button colour over the window.
constexpr int logFolderX = 240;
constexpr unsigned buttonR = 36, buttonG = 70, buttonB = 110;

// The middle row of the button in the column of "Open the log folder" below the form, or 0 when there is none.
int logButtonRow(const Picture& picture) {
    int first = 0, last = 0;
    for (int y = startY; y < picture.height; ++y) {
        if (!picture.has(logFolderX, y, buttonR, buttonG, buttonB, 14)) continue;
        if (!first) first = y;
        last = y;
    }
    return first ? (first + last) / 2 : 0;
}

// A run's progress bar: its frame and its fill, in the dark style.
constexpr unsigned barFrameR = 29, barFrameG = 47, barFrameB = 73;
constexpr unsigned barFillR = 230, barFillG = 179, barFillB = 0;

// The window shows a run still going: a progress bar under the form, and nothing red (no failure).
bool showsRunning(const Picture& picture) {
    const int bar = picture.count(startY + 10, startY + 40, barFrameR, barFrameG, barFrameB) +
        picture.count(startY + 10, startY + 40, barFillR, barFillG, barFillB);
    return bar > 5000 && picture.count(startY - 10, 330, redR, redG, redB) == 0;
}

// A file under `folder` whose name ends in `suffix`.
bool containsFile(const fs::path& folder, const std::string& suffix) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    }
    return false;
}

fs::path windowsBuildDir() {
    const char* dir = std::getenv("VERDAX_WINDOWS_BUILD_DIR");
    return dir ? fs::path(dir) : fs::path();
}

// How a Windows program under wine names a file of this machine: wine's drive Z: is the root folder.
std::string windowsPath(const fs::path& path) {
    std::string text = "Z:" + fs::absolute(path).string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// A Windows program with its arguments, started through wine.
std::vector<std::string> underWine(const fs::path& program, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {(sourceDir / "scripts" / "wine").string(), program.string()});
    return arguments;
}

// Processes with `word` as one of their command-line words; a Windows program under wine shows its own
// command line there.
std::vector<std::string> processesWith(const std::string& word) {
    std::vector<std::string> found;
    for (verdax::testing::RunningProcess& process : verdax::testing::runningProcesses()) {
        std::string cmdline = process.commandLine;
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if ((" " + cmdline).find(" " + word + " ") != std::string::npos)
            found.push_back(std::to_string(process.pid) + ": " + cmdline);
    }
    return found;
}

class WineWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under an X server";
        ASSERT_FALSE(build.empty()) << "VERDAX_WINDOWS_BUILD_DIR names the Windows tree";
        ASSERT_TRUE(fs::exists(build / "verdax_setup.exe")) << build;
        // The tests' own prefix, made afresh for the test run (tests/window/wine/wine_prefix.sh).
        const fs::path prefix = build / "wine-prefix-window";
        ASSERT_TRUE(fs::is_directory(prefix)) << prefix << " is missing: ctest makes it (wine.prefix)";
        ::setenv("WINEPREFIX", prefix.c_str(), 1);
        name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        shotDir = build / "window-shots" / name;
        fs::remove_all(shotDir);
        fs::create_directories(shotDir);
    }
    // Everything this test started in the prefix ends with the test: wine's own services too, which hold the
    // test's output open (ctest waits for it) and are bound to this test's X server.
    void TearDown() override {
        run("/usr/lib/wine/wineserver -k 2>/dev/null; /usr/lib/wine/wineserver -w 2>/dev/null");
    }

    // The packaged Windows demo release, laid out as for a player (demo/lay_out_release --windows): it has no
    // Windows build tools (Debian ships none), so a run stops at the compile step.
    fs::path layOutRelease() {
        const fs::path release = folder / "release";
        const std::string output = run("'" + (sourceDir / "demo" / "lay_out_release").string() + "' --windows '" +
                                       build.string() + "' '" + release.string() + "' 2>&1");
        EXPECT_TRUE(fs::exists(release / "verdax_setup.exe")) << output;
        return release;
    }

    // Makes the demo discs and a release, and starts the release's setup program as a player does, without
    // arguments, with its data folder here and its own screenshot after its 30th frame. Its window once that
    // screenshot is there (the window then takes input: earlier clicks and keys may be lost), or 0.
    unsigned long openSetupWindow() {
        image = demoDiscImage(folder);
        if (image.empty()) return 0;
        const fs::path release = layOutRelease();
        setup = std::make_unique<Child>(
            underWine(release / "verdax_setup.exe", {}),
            std::vector<std::string>{"VERDAX_DATA_DIR=" + windowsPath(data),
                                     "VERDAX_WIZARD_SHOT=" + windowsPath(shotDir / "form.png")});
        const unsigned long window = findWindow(*setup, "VERDAX setup");
        if (!window || !waitFor([&] { return fs::exists(shotDir / "form.png"); }, patience)) return 0;
        return window;
    }

    std::string noSetupWindow() const {
        return "no setup window or no screenshot of its own\n" + (setup ? setup->output() : "no demo disc");
    }

    // Closes the window as a player does; the program ends well.
    void closeSetup(unsigned long window) {
        ASSERT_TRUE(requestClose(window));
        EXPECT_EQ(setup->waitExit(), 0) << setup->output();
    }

    // Photographs the window into `shot` until the expansion field says "OK: ..." in green.
    bool showsIdentified(unsigned long window, const fs::path& shot) {
        return waitFor(
            [&] {
                return photographWindow(window, shot.string()) &&
                    load(shot).count(pathFieldY, startY - 10, greenR, greenG, greenB) > 20;
            },
            patience);
    }

    // Types the demo disc's Windows path into the expansion field and waits for it to be identified.
    bool typeDisc(unsigned long window) {
        click(window, pathFieldX, pathFieldY);
        xdotool("type --delay 20 '" + windowsPath(image) + "'");
        xdotool("key Return");
        return showsIdentified(window, shotDir / "identified.png");
    }

    fs::path build = windowsBuildDir();
    std::string name;
    verdax::testing::TempFolder temp;
    fs::path folder = temp.path(), shotDir, data = folder / "data", image;
    std::unique_ptr<Child> setup;
};

TEST_F(WineWindow, SetupProgramShowsItsFormAndIdentifiesATypedDisc) {
    const unsigned long window = openSetupWindow();
    ASSERT_NE(window, 0u) << noSetupWindow();

    // The screenshot is published in one step, so it is whole once it is there.
    const Picture form = load(shotDir / "form.png");
    EXPECT_EQ(form.width, 820);
    EXPECT_EQ(form.height, 600);
    EXPECT_GE(form.colours(), 4u) << "a blank picture";
    EXPECT_GT(form.drawnShare(), 0.03) << "a blank picture";
    EXPECT_LT(form.count(0, 600, redR, redG, redB), 10) << "a complete release shows no problem";

    EXPECT_TRUE(typeDisc(window)) << "the typed disc image was not identified";
    closeSetup(window);
}

TEST_F(WineWindow, BrowseChoosesTheImageInTheSystemFileDialog) {
    const unsigned long window = openSetupWindow();
    ASSERT_NE(window, 0u) << noSetupWindow();
    click(window, browseX, pathFieldY);
    // The open-file dialog carries the field's label as its title; its file name box has the focus.
    const unsigned long dialog = findWindow(*setup, "Verdmoor Ascent \\(PAL\\) disc image");
    ASSERT_NE(dialog, 0u) << "no file dialog";
    // The dialog is mapped before its controls are drawn, as black boxes: its picture waits for them (black is
    // only its text then).
    const fs::path shot = shotDir / "file-dialog.png";
    EXPECT_TRUE(waitFor(
        [&] {
            if (!photographWindow(dialog, shot.string())) return false;
            const Picture picture = load(shot);
            return picture.count(0, picture.height, 0, 0, 0) < picture.width * picture.height / 50;
        },
        patience))
        << "the file dialog was not drawn";
    xdotool("type --delay 20 '" + windowsPath(image) + "'");
    xdotool("key Return");
    EXPECT_TRUE(
        waitFor([&] { return run("xdotool search --onlyvisible --name 'disc image$' 2>/dev/null").empty(); }, patience))
        << "the dialog stayed open";
    EXPECT_TRUE(showsIdentified(window, shotDir / "chosen.png")) << "the chosen image was not identified";
    closeSetup(window);
}

TEST_F(WineWindow, DroppedImagesLandInTheirFields) {
    const unsigned long window = openSetupWindow();
    ASSERT_NE(window, 0u) << noSetupWindow();
    // Both demo discs at once, the base game first, as a file manager drops them (wine turns them into
    // Windows paths): each lands in its own field.
    ASSERT_TRUE(dropFiles(window, {(image.parent_path() / "verd.iso").string(), image.string()}))
        << "the window took no drop";
    const fs::path dropped = shotDir / "dropped.png";
    EXPECT_TRUE(
        waitFor([&] { return photographWindow(window, dropped.string()) && bothFieldsSayOk(load(dropped)); }, patience))
        << "the dropped images did not land in their fields";
    closeSetup(window);
}

TEST_F(WineWindow, StartRunsTheFirstFourStepsAndStopsAtTheCompileStep) {
    const unsigned long window = openSetupWindow();
    ASSERT_NE(window, 0u) << noSetupWindow();
    ASSERT_TRUE(typeDisc(window)) << "the typed disc image was not identified";

    click(window, startX, startY);
    const auto started = Clock::now();
    // The run is short here (a few seconds): photograph it until a picture shows it going.
    const fs::path running = shotDir / "running.png";
    EXPECT_TRUE(
        waitFor([&] { return photographWindow(window, running.string()) && showsRunning(load(running)); }, patience))
        << "no picture of the running setup";
    ASSERT_TRUE(waitFor([&] { return !newestRunLogs(data).empty(); }, patience)) << "Start began no run";

    std::string outcome;
    ASSERT_TRUE(waitFor([&] { return !(outcome = runOutcome(data)).empty() || setup->exited(); }, runPatience))
        << "the run did not end\n"
        << lastSetupLog(data);
    const double runSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_EQ(outcome, "failed") << lastSetupLog(data);
    const std::string log = lastSetupLog(data);
    // Steps 1 to 4 ran to their end, the fifth began and failed.
    for (const char* step : {"Check the disc", "Copy the game files", "Translate the game code",
                             "Translate the VU1 code", "Compile the game"})
        EXPECT_NE(log.find(step), std::string::npos) << step << "\n" << log;
    EXPECT_TRUE(fs::exists(data / "game" / "verdax.verified")) << "the disc was not installed";
    // The recompiler's translation of the main executable, the lifted VU1 code and the lifted IOP modules.
    const fs::path generated = data / "recomp" / "verdax";
    EXPECT_TRUE(containsFile(generated / "output", ".cpp")) << "no translated code";
    EXPECT_TRUE(containsFile(generated / "vu1", ".cpp")) << "no lifted VU1 code";
    EXPECT_TRUE(containsFile(generated / "iop", "iop_registry.cpp")) << "no lifted IOP modules";

    // "Stopped at: Compile the game" and the error in red under the progress bar, and the log button.
    const fs::path failed = shotDir / "failed.png";
    int logButtonY = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            if (!photographWindow(window, failed.string())) return false;
            const Picture picture = load(failed);
            logButtonY = logButtonRow(picture);
            return picture.count(startY - 10, 330, redR, redG, redB) > 40 && logButtonY > 0;
        },
        patience))
        << "the window does not show the failure and its log button";

    // "Open the log folder" opens the log root in the desktop's file browser, wine's own explorer.exe.
    click(window, logFolderX, logButtonY);
    const std::string logRoot = windowsPath(data / "logs");
    std::vector<std::string> browser;
    EXPECT_TRUE(waitFor([&] { return !(browser = processesWith(logRoot)).empty(); }, patience))
        << "no file browser was started on " << logRoot;

    RecordProperty("seconds_from_start_to_compile_failure", std::to_string(runSeconds));
    std::printf("from Start to the failure at the compile step: %.1f s\n", runSeconds);
    closeSetup(window);
}

TEST_F(WineWindow, WindowThatCannotOpenSaysWhyInAMessageBox) {
    const fs::path release = layOutRelease();
    // Started as a double-click starts it (no console, standard error leads nowhere), on a system whose OpenGL
    // stops short of the window's 3.3.
    Child setup(
        {(sourceDir / "scripts" / "wine").string(), "start", "/wait", "/unix", (release / "verdax_setup.exe").string()},
        {"MESA_GL_VERSION_OVERRIDE=3.0"});
    const unsigned long box = findWindow(setup, "VERDAX setup");
    ASSERT_NE(box, 0u) << "no message box";
    const fs::path shot = shotDir / "message-box.png";
    ASSERT_TRUE(photographWindow(box, shot.string()));
    const Picture picture = load(shot);
    EXPECT_LT(picture.width, 640) << "a window rather than a message box";
    xdotool("key --window " + std::to_string(box) + " Return");
    EXPECT_EQ(setup.waitExit(), 2);
}

TEST_F(WineWindow, WithoutADisplayTheConsoleSetupRunsAfterOneSentenceSayingWhy) {
    // Started from a console where wine has no X display: the window library's reason, then this program's words,
    // one sentence (GLFW's Windows reasons end in the system's own text with its period).
    std::string output = run("DISPLAY= '" + (sourceDir / "scripts" / "wine").string() + "' '" +
                             (build / "verdax_setup.exe").string() + "' --root '" + windowsPath(folder / "nothing") +
                             "' </dev/null 2>&1");
    output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
    const std::string start = "verdax_setup: cannot open a window: Win32: ", end = "; running the console setup\n";
    ASSERT_EQ(output.rfind(start, 0), 0u) << output;
    const std::size_t at = output.find(end);
    ASSERT_NE(at, std::string::npos) << output;
    const std::string why = output.substr(start.size(), at - start.size());
    EXPECT_TRUE(!why.empty() && why.back() != '.' && why.back() != ' ' && why.find('\n') == std::string::npos)
        << "'" << why << "'";
    // The console setup then says what is missing.
    EXPECT_EQ(output.compare(at + end.size(), 14, "verdax_setup: "), 0) << output;
}

TEST_F(WineWindow, DiscInstallPanelInstallsATypedImage) {
    image = demoDiscImage(folder);
    const fs::path target = folder / "game-data";
    Child panel(underWine(build / "window_test_host.exe",
                          {"panel", "--folder", windowsPath(target), "--shots", windowsPath(shotDir)}));
    const unsigned long window = findWindow(panel, "VERDAX panel host");
    ASSERT_NE(window, 0u) << panel.output();
    // Its first picture is taken some frames in, when the window takes input.
    ASSERT_TRUE(panel.waitForLine("shot " + windowsPath(shotDir / "choosing.png"))) << panel.output();
    click(window, panelFieldX, panelFieldY);
    xdotool("type --delay 20 '" + windowsPath(image) + "'");
    xdotool("key Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    click(window, installX, installY);
    ASSERT_TRUE(panel.waitForLine("state ready")) << panel.output();
    ASSERT_TRUE(waitFor([&] { return fs::exists(shotDir / "ready.png"); }, patience)) << panel.output();
    EXPECT_TRUE(fs::exists(target / "game" / "verdax.verified"));
    EXPECT_TRUE(fs::exists(target / "game" / "verdax" / "SLES_000.01"));
    ASSERT_TRUE(requestClose(window));
    EXPECT_EQ(panel.waitExit(), 0) << panel.output();
}

TEST_F(WineWindow, InstallOnlyRunClosesTheWindowByItself) {
    image = demoDiscImage(folder);
    const fs::path root = folder / "release";
    Child wizard(underWine(build / "window_test_host.exe",
                           {"wizard", "--root", windowsPath(root), "--install-only", "--iso", windowsPath(image),
                            "--shots", windowsPath(shotDir)}));
    const unsigned long window = findWindow(wizard, "VERDAX setup");
    ASSERT_NE(window, 0u) << wizard.output();
    ASSERT_TRUE(wizard.waitForLine("shot " + windowsPath(shotDir / "form.png"))) << wizard.output();
    click(window, startX, startY);
    EXPECT_EQ(wizard.waitExit(), 0) << wizard.output();
    EXPECT_NE(wizard.output().find("closed finished\nresult 1"), std::string::npos) << wizard.output();
    EXPECT_TRUE(fs::exists(root / "game" / "verdax.verified"));
}

TEST_F(WineWindow, ClosingTheWindowDuringARunCancelsItAndLeavesNoProcess) {
    image = demoDiscImage(folder);
    // The step waits on a child like it would on the recompiler; its argument is unique to this test.
    const std::string childSeconds = "3000." + std::to_string(::getpid());
    Child wizard(underWine(build / "window_test_host.exe",
                           {"wizard", "--root", windowsPath(folder / "release"), "--iso", windowsPath(image), "--steps",
                            "hold", "--hold-child", childSeconds, "--shots", windowsPath(shotDir)}));
    const unsigned long window = findWindow(wizard, "VERDAX setup");
    ASSERT_NE(window, 0u) << wizard.output();
    ASSERT_TRUE(wizard.waitForLine("shot " + windowsPath(shotDir / "form.png"))) << wizard.output();
    click(window, startX, startY);
    ASSERT_TRUE(wizard.waitForLine("state running")) << wizard.output();
    ASSERT_TRUE(waitFor([&] { return !processesWith(childSeconds).empty(); }, patience))
        << "the step's child did not start";
    ASSERT_TRUE(waitFor([&] { return fs::exists(shotDir / "running.png"); }, patience)) << wizard.output();
    const auto closed = Clock::now();
    ASSERT_TRUE(requestClose(window));
    EXPECT_EQ(wizard.waitExit(), 0) << wizard.output();
    const double seconds = std::chrono::duration<double>(Clock::now() - closed).count();
    RecordProperty("seconds_from_close_to_exit", std::to_string(seconds));
    std::printf("closed during a run: the program ended %.2f s after the close request\n", seconds);
    EXPECT_NE(wizard.output().find("closed running\nresult 0"), std::string::npos) << wizard.output();
    // The job object ends the child with the program; wine notices within a moment.
    std::vector<std::string> left;
    EXPECT_TRUE(waitFor([&] { return (left = processesWith(childSeconds)).empty(); }, std::chrono::seconds(10)))
        << "the step's child outlived the window: " << (left.empty() ? "" : left.front());
}

}  // namespace
}  // namespace verdax::setup::testing
