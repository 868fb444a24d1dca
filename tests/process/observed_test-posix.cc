#include <gtest/gtest.h>

#include <atomic>

#include "setup/process/process.h"
#include "tests/process/process_fixture-posix.h"

namespace fs = std::filesystem;
using verdax::setup::ProcessResult;
using verdax::setup::runProcessObserved;
using verdax::testing::kChild;

namespace {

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
    ASSERT_EQ(lines.size(), 3001u);
    EXPECT_EQ(lines.front(), std::string(1000, 'x'));
    EXPECT_EQ(lines.back(), "last");
}

// An unfinished line is kept up to 128 KiB. A longer one has lost its start, and its rest could read as
// anything (a progress line, say): none of it is handed on, ended or not; the lines after it are. (A line
// somewhat longer than that is still handed on whole when its end comes in the same read, at most 64 KiB:
// the cases here are clear of that margin.)
TEST_F(RunProcessObserved, NeverHandsOnALineWhoseStartWasDropped) {
    const std::string longest = std::string(131069, 'y') + "END";
    const struct {
        const char* length;  // "y" characters before "END"
        std::vector<std::string> then;
        std::vector<std::string> lines;
    } cases[] = {
        {"131069", {"\\nnext\\n"}, {longest, "next"}},
        {"131069", {}, {longest}},
        {"200000", {"[3/10] Building x.cc\\n", "next"}, {"next"}},
        {"400000", {}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"long", c.length};
        arguments.insert(arguments.end(), c.then.begin(), c.then.end());
        std::vector<std::string> lines;
        ProcessResult result = observe(arguments, lines);
        EXPECT_EQ(result.error, "");
        std::vector<std::size_t> sizes;
        for (const auto& line : lines) sizes.push_back(line.size());
        std::vector<std::size_t> expected;
        for (const auto& line : c.lines) expected.push_back(line.size());
        // Sizes first: a failure then prints numbers, not 128 KiB of text.
        ASSERT_EQ(sizes, expected) << c.length;
        EXPECT_TRUE(lines == c.lines) << c.length;
    }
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
    EXPECT_TRUE(gone(readPids(pidFile).at(0)));
}

TEST_F(RunProcessObserved, CancelFlag) {
    std::atomic<bool> cancel{true};
    std::vector<std::string> lines;
    ProcessResult result = observe({"args", (root() / "ran").string()}, lines, &cancel);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.started);
    EXPECT_FALSE(fs::exists(root() / "ran"));

    const fs::path pidFile = root() / "pid";
    cancel = false;
    std::thread canceller([&] {
        // Also when the child never publishes, or the call would wait for it forever.
        waitForLines(pidFile, 1);
        cancel = true;
    });
    result = observe({"escape", pidFile.string(), "wait"}, lines, &cancel);
    canceller.join();
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(gone(readPids(pidFile).at(0)));
}

TEST_F(RunProcessObserved, EmptyObserverAndLogFailure) {
    ProcessResult result = runProcessObserved(kChild, {"print", "x\\n"}, {}, log(), nullptr);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.exitCode, 0);

    const fs::path badLog = root() / "missing" / "tool.log";
    result = runProcessObserved(kChild, {"exit", "0"}, {}, badLog, nullptr);
    EXPECT_EQ(result.error, "cannot open the log " + badLog.string());
    EXPECT_FALSE(result.started);
}
