// The setup window in a real X server (a private Xvfb), driven with xdotool like a player would: the
// program's own screenshot, an install typed and started in the window, a failed run, and closing
// the window while a run is busy. Screenshots land in the build folder under window-shots/.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "setup/disc/disc.h"
#include "setup/layout/data_folder.h"
#include "tests/support/test_files.h"
#include "tests/window/window_fixture.h"
#include "tests/window/x/demo_disc.h"
#include "tests/window/x/running_processes.h"
#include "tests/window/x/x_close.h"
#include "tests/window/x/x_drop.h"
#include "tests/window/x/x_driver.h"
#include "tests/window/x/x_photo.h"

namespace verdax::setup::testing {
namespace {

const fs::path buildDir = VERDAX_BUILD_DIR;
const fs::path host = buildDir / "window_test_host";
const fs::path shots = buildDir / "window-shots";

// The disc install panel in the test host: its path field, and Install below the "OK: ..." line.
constexpr int panelFieldX = 350, panelFieldY = 68;
constexpr int installX = 68, installY = 108;

class WindowX : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under an X server";
        name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        shotDir = shots / name;
        fs::remove_all(shotDir);
        fs::create_directories(shotDir);
    }
    std::string name;
    verdax::testing::TempFolder temp;
    fs::path folder = temp.path(), shotDir;
};

TEST_F(WindowX, SetupProgramWritesItsOwnScreenshotAfterThirtyFrames) {
    fs::path shot = shotDir / "wizard-shot.png";
    // A release folder without its parts: the window shows the problem instead of failing.
    fs::path root = folder / "empty-release";
    fs::create_directories(root);
    Child setup({(buildDir / "verdax_setup").string(), "--root", root.string()},
                {"VERDAX_WIZARD_SHOT=" + shot.string()});
    unsigned long window = findWindow(setup, "VERDAX setup");
    ASSERT_NE(window, 0u);
    auto end = Clock::now() + patience;
    while (!fs::exists(shot) && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The file is written in one go once it exists, but give the writer a moment to close it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Picture picture = load(shot);
    EXPECT_EQ(picture.width, 820);
    EXPECT_EQ(picture.height, 600);
    // The built-in font is drawn without smoothing, so a full window has only a handful of colours.
    EXPECT_GE(picture.colours(), 4u) << "a blank picture";
    EXPECT_GT(picture.drawnShare(), 0.03) << "a blank picture";
    EXPECT_GT(picture.count(0, 600, redR, redG, redB), 50) << "the problem is shown in red";
    ASSERT_TRUE(requestClose(window));
    EXPECT_EQ(setup.waitExit(), 0) << setup.output();
}

TEST_F(WindowX, TypedDemoDiscInstallsAndEndsDone) {
    fs::path image = demoDiscImage(folder);
    fs::path root = folder / "release";
    Child wizard({host.string(), "wizard", "--root", root.string(), "--shots", shotDir.string()});
    unsigned long window = findWindow(wizard, "VERDAX setup");
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(wizard.waitForLine("shot " + (shotDir / "form.png").string())) << wizard.output();
    click(window, pathFieldX, pathFieldY);
    xdotool("type --delay 20 '" + image.string() + "'");
    xdotool("key Return");
    ASSERT_TRUE(wizard.waitForLine("state form"));
    // The field is checked on every change; Start is only enabled once it says OK.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    click(window, startX, startY);
    ASSERT_TRUE(wizard.waitForLine("state finished")) << wizard.output();
    ASSERT_TRUE(wizard.waitForLine("shot " + (shotDir / "finished.png").string())) << wizard.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Picture finished = load(shotDir / "finished.png");
    ASSERT_EQ(finished.width, 820);
    // "Done." and "Ready. The game is in ..." in green below the form.
    EXPECT_GT(finished.count(startY - 10, 300, greenR, greenG, greenB), 40);
    EXPECT_EQ(installState(DataFolder{root}.games(), supportedDiscs[0]), InstallState::Installed);
    ASSERT_TRUE(requestClose(window));
    EXPECT_EQ(wizard.waitExit(), 0);
    EXPECT_NE(wizard.output().find("result 1"), std::string::npos) << wizard.output();
}

TEST_F(WindowX, DroppedImagesLandInTheirFields) {
    fs::path image = demoDiscImage(folder);
    Child wizard({host.string(), "wizard", "--root", (folder / "release").string(), "--shots", shotDir.string()});
    unsigned long window = findWindow(wizard, "VERDAX setup");
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(wizard.waitForLine("state form"));
    // Both demo discs at once, the base game first: each lands in its own field.
    ASSERT_TRUE(dropFiles(window, {(image.parent_path() / "verd.iso").string(), image.string()}));
    const fs::path dropped = shotDir / "dropped.png";
    auto end = Clock::now() + patience;
    bool both = false;
    while (!both && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        both = photographWindow(window, dropped.string()) && bothFieldsSayOk(load(dropped));
    }
    EXPECT_TRUE(both) << "the dropped images did not land in their fields";
    ASSERT_TRUE(requestClose(window));
    EXPECT_EQ(wizard.waitExit(), 0);
}

TEST_F(WindowX, InstallOnlyRunClosesTheWindowByItself) {
    fs::path image = demoDiscImage(folder);
    fs::path root = folder / "release";
    Child wizard({host.string(), "wizard", "--root", root.string(), "--install-only", "--iso", image.string()});
    unsigned long window = findWindow(wizard, "VERDAX setup");
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(wizard.waitForLine("state form"));
    click(window, startX, startY);
    EXPECT_EQ(wizard.waitExit(), 0) << wizard.output();
    EXPECT_NE(wizard.output().find("closed finished\nresult 1"), std::string::npos) << wizard.output();
    EXPECT_EQ(installState(DataFolder{root}.games(), supportedDiscs[0]), InstallState::Installed);
}

TEST_F(WindowX, FailedRunShowsStoppedAtAndTheError) {
    fs::path image = demoDiscImage(folder);
    Child wizard({host.string(), "wizard", "--root", (folder / "release").string(), "--iso", image.string(), "--steps",
                  "fail", "--shots", shotDir.string()});
    unsigned long window = findWindow(wizard, "VERDAX setup");
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(wizard.waitForLine("state form"));
    click(window, startX, startY);
    ASSERT_TRUE(wizard.waitForLine("state failed")) << wizard.output();
    ASSERT_TRUE(wizard.waitForLine("shot " + (shotDir / "failed.png").string())) << wizard.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Picture failed = load(shotDir / "failed.png");
    ASSERT_EQ(failed.width, 820);
    EXPECT_GT(failed.count(startY - 10, 300, redR, redG, redB), 40) << "\"Stopped at:\" and the error in red";
    ASSERT_TRUE(requestClose(window));
    EXPECT_EQ(wizard.waitExit(), 0);
    EXPECT_NE(wizard.output().find("result 0"), std::string::npos) << wizard.output();
}

TEST_F(WindowX, DiscInstallPanelInstallsATypedImage) {
    fs::path image = demoDiscImage(folder);
    fs::path target = folder / "game-data";
    Child panel({host.string(), "panel", "--folder", target.string(), "--shots", shotDir.string()});
    unsigned long window = findWindow(panel, "VERDAX panel host");
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(panel.waitForLine("shot " + (shotDir / "choosing.png").string())) << panel.output();
    click(window, panelFieldX, panelFieldY);
    xdotool("type --delay 20 '" + image.string() + "'");
    xdotool("key Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    click(window, installX, installY);
    ASSERT_TRUE(panel.waitForLine("state ready")) << panel.output();
    ASSERT_TRUE(panel.waitForLine("shot " + (shotDir / "ready.png").string())) << panel.output();
    EXPECT_EQ(installState(DataFolder{target}.games(), supportedDiscs[0]), InstallState::Installed);
    ASSERT_TRUE(requestClose(window));
    EXPECT_EQ(panel.waitExit(), 0) << panel.output();
}

// Processes whose command line is exactly these words.
std::vector<pid_t> processesRunning(const std::vector<std::string>& words) {
    std::string wanted;
    for (const std::string& word : words) wanted += word + '\0';
    std::vector<pid_t> found;
    for (const verdax::testing::RunningProcess& process : verdax::testing::runningProcesses())
        if (process.commandLine == wanted) found.push_back(process.pid);
    return found;
}

TEST_F(WindowX, ClosingTheWindowDuringARunCancelsItAndExits) {
    fs::path image = demoDiscImage(folder);
    // The step waits on a child like it would on the recompiler; its argument is unique to this test.
    std::string childSeconds = "3000." + std::to_string(::getpid());
    Child wizard({host.string(), "wizard", "--root", (folder / "release").string(), "--iso", image.string(), "--steps",
                  "hold", "--hold-child", childSeconds, "--shots", shotDir.string()});
    unsigned long window = findWindow(wizard, "VERDAX setup");
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(wizard.waitForLine("state form"));
    click(window, startX, startY);
    ASSERT_TRUE(wizard.waitForLine("state running")) << wizard.output();
    ASSERT_TRUE(wizard.waitForLine("shot " + (shotDir / "running.png").string())) << wizard.output();
    auto end = Clock::now() + patience;
    const std::vector<std::string> child{host.string(), "sleep", childSeconds};
    while (processesRunning(child).empty() && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(processesRunning(child).empty()) << "the step's child did not start";
    auto closed = Clock::now();
    ASSERT_TRUE(requestClose(window));
    EXPECT_EQ(wizard.waitExit(), 0) << wizard.output();
    double seconds = std::chrono::duration<double>(Clock::now() - closed).count();
    RecordProperty("seconds_from_close_to_exit", std::to_string(seconds));
    std::printf("closed during a run: the program ended %.2f s after the close request\n", seconds);
    EXPECT_NE(wizard.output().find("closed running\nresult 0"), std::string::npos) << wizard.output();
    EXPECT_TRUE(processesRunning(child).empty()) << "the step's child outlived the window";
}

}  // namespace
}  // namespace verdax::setup::testing
