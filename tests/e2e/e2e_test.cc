// The whole job on the demo discs, as a player does it with a packaged release: a console run from the disc
// images to a built game, the game started the way the setup program's entry starts a ready game, its report, a
// second run that reuses everything and builds nothing, and a run after an installed file changed that
// regenerates only the one translation that reads it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/game_output.h"
#include "tests/support/test_files.h"
#include "tests/support/timing_lines.h"

namespace verdax::testing {
namespace {

namespace fs = std::filesystem;

struct Command {
    int status = -1;
    std::string output;
};

// Runs shell text with standard error folded into the output.
Command run(const std::string& command) {
    Command result;
    result.output = commandOutput(command + " 2>&1", &result.status);
    return result;
}

// The end lines of a run's timing record, by stage name.
std::multimap<std::string, TimingLine> stageEnds(const fs::path& record) {
    std::multimap<std::string, TimingLine> ends;
    for (TimingLine& line : timingLines(readFile(record)))
        if (line.event == "end") ends.insert({line.stage, std::move(line)});
    return ends;
}

class DemoJob : public ::testing::Test {
protected:
    const fs::path build = VERDAX_BUILD_DIR;
    const fs::path work = build / "e2e-run";
    const fs::path discs = work / "discs", release = work / "release", data = work / "data";

    Command setup(const std::string& arguments) {
        return run("env VERDAX_DATA_DIR=" + shellQuote(data) + " " + shellQuote(build / "verdax_setup") + " --root " +
                   shellQuote(release) + " " + arguments);
    }

    // The log folder the last run made (every run makes its own).
    fs::path newLogFolder(const std::set<fs::path>& before) {
        for (const auto& entry : fs::directory_iterator(data / "logs"))
            if (!before.count(entry.path())) return entry.path();
        return {};
    }
    std::set<fs::path> logFolders() {
        std::set<fs::path> folders;
        if (fs::exists(data / "logs"))
            for (const auto& entry : fs::directory_iterator(data / "logs")) folders.insert(entry.path());
        return folders;
    }
    fs::path timingRecord(const fs::path& logFolder) {
        for (const auto& entry : fs::directory_iterator(logFolder))
            if (entry.path().filename().string().rfind("setup-timing-", 0) == 0) return entry.path();
        return {};
    }
};

TEST_F(DemoJob, FromTheDiscImagesToARunningGameAndBackWithNothingToDo) {
    fs::remove_all(work);
    ASSERT_EQ(run(shellQuote(build / "demo_discgen") + " " + shellQuote(discs)).status, 0);
    const Command layout = run(shellQuote(fs::path(VERDAX_SOURCE_DIR) / "demo" / "lay_out_release") + " " +
                               shellQuote(build) + " " + shellQuote(release));
    ASSERT_EQ(layout.status, 0) << layout.output;
    const std::string images =
        "--iso " + shellQuote(discs / "verdax.iso") + " --verd-iso " + shellQuote(discs / "verd.iso");

    // The first run: discs to a built game.
    const Command first = setup("--no-window " + images);
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_NE(first.output.find("[5/5] Compile the game"), std::string::npos) << first.output;
    EXPECT_NE(first.output.find("done: " + (data / "build" / "verdax").string()), std::string::npos) << first.output;
    const Command ready = setup("--check-ready");
    EXPECT_EQ(ready.status, 0);
    EXPECT_EQ(ready.output, "ready\n");

    // The game, started as the entry starts a ready game: detached, in the player data folder. It writes its
    // report last.
    const fs::path report = data / "demo-output" / "report.txt";
    const Command start = setup("");
    ASSERT_EQ(start.status, 0) << start.output;
    for (int i = 0; i < 1800 && !fs::exists(report); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(fs::exists(report)) << "the game wrote no report";
    expectGameOutputHolds(data);

    // The second run: every profile and both VU units reused, nothing compiled.
    std::set<fs::path> before = logFolders();
    const Command second = setup("--no-window " + images);
    ASSERT_EQ(second.status, 0) << second.output;
    fs::path logs = newLogFolder(before);
    ASSERT_FALSE(logs.empty());
    auto ends = stageEnds(timingRecord(logs));
    std::map<std::string, std::string> profiles;
    for (auto [it, last] = ends.equal_range("profile"); it != last; ++it)
        profiles[it->second.profile] = it->second.result;
    EXPECT_EQ(profiles,
              (std::map<std::string, std::string>{
                  {"main", "cache_hit"}, {"ovl00", "cache_hit"}, {"ovl01", "cache_hit"}, {"ovl02", "cache_hit"}}));
    ASSERT_EQ(ends.count("vu1"), 1u);
    ASSERT_EQ(ends.count("vu0"), 1u);
    EXPECT_EQ(ends.find("vu1")->second.result, "cache_hit");
    EXPECT_EQ(ends.find("vu0")->second.result, "cache_hit");
    // Nothing is compiled; only the game, removed before every build so that an earlier build's game
    // never passes for this one's, is linked again.
    const std::string buildLog = readFile(logs / "build.log");
    EXPECT_NE(buildLog.find("[1/1] Linking "), std::string::npos) << buildLog;
    EXPECT_EQ(buildLog.find("Building "), std::string::npos) << buildLog;
    EXPECT_EQ(setup("--check-ready").output, "ready\n");

    // A game that is not ready and no display: the plain start runs the console setup in place of the
    // window, and once that succeeds it starts the game, as the window's start does.
    fs::remove(data / "build" / "built-from.txt");
    fs::remove(report);
    const Command noDisplay = run("env -u DISPLAY -u WAYLAND_DISPLAY VERDAX_DATA_DIR=" + shellQuote(data) + " " +
                                  shellQuote(build / "verdax_setup") + " --root " + shellQuote(release));
    ASSERT_EQ(noDisplay.status, 0) << noDisplay.output;
    EXPECT_NE(noDisplay.output.find("; running the console setup"), std::string::npos) << noDisplay.output;
    for (int i = 0; i < 1800 && !fs::exists(report); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(fs::exists(report)) << "the game did not start after the console setup";
    expectGameOutputHolds(data);

    // One installed file changed (a data byte of the quellmark overlay, outside every function), a run without
    // the discs: only the quellmark's translation is made again.
    const fs::path overlay = data / "game" / "verdax" / "OVL_02.BIN";
    {
        std::fstream file(overlay, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(-1, std::ios::end);
        const char last = static_cast<char>(file.get());
        file.seekp(-1, std::ios::end);
        file.put(static_cast<char>(last ^ 0x5A));
    }
    before = logFolders();
    const Command third = setup("--no-window");
    ASSERT_EQ(third.status, 0) << third.output;
    logs = newLogFolder(before);
    ASSERT_FALSE(logs.empty());
    ends = stageEnds(timingRecord(logs));
    profiles.clear();
    for (auto [it, last] = ends.equal_range("profile"); it != last; ++it)
        profiles[it->second.profile] = it->second.result;
    EXPECT_EQ(profiles,
              (std::map<std::string, std::string>{
                  {"main", "cache_hit"}, {"ovl00", "cache_hit"}, {"ovl01", "cache_hit"}, {"ovl02", "success"}}));
    EXPECT_EQ(ends.find("vu1")->second.result, "cache_hit");
    EXPECT_EQ(ends.find("vu0")->second.result, "cache_hit");
}

}  // namespace
}  // namespace verdax::testing
