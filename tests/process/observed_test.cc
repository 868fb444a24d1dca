/*
 * Tests runProcessObserved on the helper child. The observer gets only new lines, split on LF or
 * CR LF, with the unended tail last, and large output is read whole. An endless line is capped. An
 * observer returning false, or a set cancel flag, ends the run and the child. A null observer is
 * accepted, and a log that cannot be opened is an error before anything starts.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "setup/process/process.h"
#include "tests/process/process_fixture.h"

namespace fs = std::filesystem;
using verdax::setup::ProcessResult;
using verdax::setup::runProcessObserved;
using verdax::testing::kChild;

namespace {

// Records every line handed on and never asks to stop, so only the cancel flag can end a run
// early.
class RunProcessObserved : public verdax::testing::ProcessTest {
protected:
    ProcessResult observe(const std::vector<std::string>& arguments, std::vector<std::string>& lines,
                          const std::atomic<bool>* cancel = nullptr) {
        return runProcessObserved(
            kChild, arguments, {}, log(),
            [&](const std::string& line) {
                lines.push_back(line);
                return true;
            },
            cancel);
    }
};

}  // namespace

TEST_F(RunProcessObserved, HandsOverNewLinesOnly) {
    // Neither old line may be handed on: only output of this run counts.
    write(log(), "old line\nold unfinished");
    std::vector<std::string> lines;
    ProcessResult result = observe({"print", "one\\r\\ntwo\\n\\nthree\\r\\n", "unterminated"}, lines);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "three", "unterminated"}));
}

TEST_F(RunProcessObserved, ReadsEverythingAChattyToolWrote) {
    std::vector<std::string> lines;
    ProcessResult result = observe({"big", "3000"}, lines);
    EXPECT_EQ(result.error, "");
    // 3000 full lines plus the unended "last" give 3001.
    ASSERT_EQ(lines.size(), 3001u);
    EXPECT_EQ(lines.front(), std::string(1000, 'x'));
    EXPECT_EQ(lines.back(), "last");
}

TEST_F(RunProcessObserved, CapsAnEndlessLine) {
    std::vector<std::string> lines;
    ProcessResult result = observe({"long", "400000"}, lines);
    EXPECT_EQ(result.error, "");
    ASSERT_EQ(lines.size(), 1u);
    // The child writes 400000 "y" plus "END", 400003 characters. Exactly 131072 come through,
    // ending in "yEND", so what is kept is the tail.
    EXPECT_EQ(lines[0].size(), 131072u);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 4), "yEND");
}

TEST_F(RunProcessObserved, ObserverStopsTheChild) {
    const fs::path pidFile = root() / "pid";
    std::vector<std::string> lines;
    ProcessResult result =
        runProcessObserved("/bin/sh", {"-c", "echo $$ > '" + pidFile.string() + "'; echo stop; exec sleep 300"}, {},
                           log(), [&](const std::string& line) {
                               lines.push_back(line);
                               return line != "stop";
                           });
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(lines, std::vector<std::string>{"stop"});
    // Gone means reaped, not just killed.
    EXPECT_TRUE(gone(readPids(pidFile).at(0)));
}

TEST_F(RunProcessObserved, CancelFlag) {
    // With the flag already set, the child is never started, so "ran" is never created.
    std::atomic<bool> cancel{true};
    std::vector<std::string> lines;
    ProcessResult result = observe({"args", (root() / "ran").string()}, lines, &cancel);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.started);
    EXPECT_FALSE(fs::exists(root() / "ran"));

    const fs::path pidFile = root() / "pid";
    cancel = false;
    std::thread canceller([&] {
        // The flag is raised only after the grandchild in its own session has written its pid.
        if (waitForLines(pidFile, 1)) cancel = true;
    });
    result = observe({"escape", pidFile.string(), "wait"}, lines, &cancel);
    canceller.join();
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.started);
    // The check requires that the pid written first, the grandchild that left in a new session, is
    // gone too.
    EXPECT_TRUE(gone(readPids(pidFile).at(0)));
}

TEST_F(RunProcessObserved, EmptyObserverAndLogFailure) {
    // A null observer is allowed; output still goes to the log.
    ProcessResult result = runProcessObserved(kChild, {"print", "x\\n"}, {}, log(), nullptr);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.exitCode, 0);

    const fs::path badLog = root() / "missing" / "tool.log";
    // The log's parent folder does not exist, so the log cannot be opened and nothing is started.
    result = runProcessObserved(kChild, {"exit", "0"}, {}, badLog, nullptr);
    EXPECT_EQ(result.error, "cannot open the log " + badLog.string());
    EXPECT_FALSE(result.started);
}
