// The whole job on the demo disc through the window, as a player of a packaged release does it: the setup
// program placed in the release folder is started without arguments, the disc image is typed into the window
// and Start is pressed; after the run succeeds the window goes away by itself and the setup program starts the
// game, whose report appears in the player data folder. Runs in a private Xvfb (tests/window/x/with_xvfb.sh);
// pictures of the window land in the build folder under window-shots/.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/game_output.h"
#include "tests/support/test_files.h"
#include "tests/window/x/run_logs.h"
#include "tests/window/x/x_driver.h"
#include "tests/window/x/x_photo.h"

namespace verdax::setup::testing {
namespace {

using verdax::testing::readFile;
using verdax::testing::shellQuote;

const fs::path buildDir = VERDAX_BUILD_DIR;

// The first full run translates, lifts and compiles the whole demo game; on a busy machine that takes many
// minutes.
constexpr auto runPatience = std::chrono::minutes(25);
// The game runs its three scenes and writes its picture, its sound and its report.
constexpr auto gamePatience = std::chrono::minutes(5);

// Processes running that executable.
std::vector<pid_t> processesOf(const fs::path& executable) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        if (fs::read_symlink(entry.path() / "exe", ec) == executable) found.push_back(pid_t(std::stol(name)));
    }
    return found;
}

class DemoJobWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under an X server";
        discs = folder / "discs";
        release = folder / "release";
        data = folder / "data";
        shotDir = buildDir / "window-shots" / "DemoJobWindow";
        fs::remove_all(shotDir);
        fs::create_directories(shotDir);
    }
    void TearDown() override {
        // The game outlives the setup program; let it finish before its folder goes.
        waitFor([&] { return processesOf(data / "build" / "verdax").empty(); }, gamePatience);
    }

    verdax::testing::TempFolder temp;
    fs::path folder = temp.path(), discs, release, data, shotDir;
};

TEST_F(DemoJobWindow, TypedDiscAndStartEndWithTheWindowGoneAndTheGameReporting) {
    ASSERT_EQ(std::system((shellQuote(buildDir / "demo_discgen") + " " + shellQuote(discs) + " >/dev/null").c_str()),
              0);
    ASSERT_EQ(std::system((shellQuote(fs::path(VERDAX_SOURCE_DIR) / "demo" / "lay_out_release") + " " +
                           shellQuote(buildDir) + " " + shellQuote(release))
                              .c_str()),
              0);
    // A packaged release carries its setup program, which finds the release from its own folder.
    const fs::path setupProgram = release / "verdax_setup";

    Child setup({setupProgram.string()},
                {"VERDAX_DATA_DIR=" + data.string(), "VERDAX_WIZARD_SHOT=" + (shotDir / "opened.png").string()});
    const unsigned long window = findWindow(setup, "VERDAX setup");
    ASSERT_NE(window, 0u) << "no setup window";
    // The program's own screenshot after its 30th frame: the window draws before anything is typed.
    ASSERT_TRUE(waitFor([&] { return fs::exists(shotDir / "opened.png"); }, patience));

    click(window, pathFieldX, pathFieldY);
    xdotool("type --delay 20 " + shellQuote(discs / "verdax.iso"));
    xdotool("key Return");
    // Start is enabled once the field says "OK: ..." in green under the path.
    const fs::path typed = shotDir / "typed.png";
    ASSERT_TRUE(waitFor(
        [&] {
            return photographWindow(window, typed) &&
                load(typed).count(pathFieldY, startY - 10, greenR, greenG, greenB) > 20;
        },
        patience))
        << "the typed disc image was not taken";

    click(window, startX, startY);
    const auto started = Clock::now();
    ASSERT_TRUE(waitFor([&] { return fs::exists(data / "logs") && !fs::is_empty(data / "logs"); }, patience))
        << "Start began no run";
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_TRUE(photographWindow(window, (shotDir / "running.png").string()));

    // The run's own record says when it is over; the window may take a few frames to notice.
    std::string outcome;
    ASSERT_TRUE(waitFor([&] { return !(outcome = runOutcome(data)).empty() || setup.exited(); }, runPatience))
        << "the run did not end\n"
        << lastSetupLog(data);
    ASSERT_EQ(outcome, "success") << setup.output() << "\n" << lastSetupLog(data);
    // Nobody closes the window: it goes away by itself after the run succeeded, and the program ends well.
    ASSERT_EQ(setup.waitExit(), 0) << "the window did not close by itself after the run succeeded\n" << setup.output();
    const double runSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_EQ(run("xdotool search --name '^VERDAX setup$' 2>/dev/null"), "") << "the window is still there";
    const std::string ready =
        run("env VERDAX_DATA_DIR=" + shellQuote(data) + " " + shellQuote(setupProgram) + " --check-ready 2>&1");
    EXPECT_EQ(ready, "ready\n") << lastSetupLog(data);

    // The game, started detached in the player data folder, writes its report there last.
    const fs::path report = data / "demo-output" / "report.txt";
    ASSERT_TRUE(waitFor([&] { return fs::exists(report); }, gamePatience)) << "the game wrote no report";
    const double gameSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    verdax::testing::expectGameOutputHolds(data);

    RecordProperty("seconds_from_start_to_window_gone", std::to_string(runSeconds));
    RecordProperty("seconds_from_start_to_game_report", std::to_string(gameSeconds));
    std::printf("from Start: the window went away after %.1f s, the game's report appeared after %.1f s\n", runSeconds,
                gameSeconds);
}

}  // namespace
}  // namespace verdax::setup::testing
