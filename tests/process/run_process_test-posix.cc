/*
 * Runs runProcess on POSIX with the kChild helper, whose first argument picks a mode, then checks
 * the ProcessResult and the files the child writes. Each test gets root() and log() from the
 * ProcessTest fixture. The cancelling tests call runProcess on a second thread. They set an atomic
 * flag once the child has written its pids, join the thread before asserting, and then check every
 * listed pid with gone().
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "setup/process/process.h"
#include "tests/process/process_fixture-posix.h"

namespace fs = std::filesystem;
using verdax::setup::ProcessResult;
using verdax::setup::runProcess;
using verdax::testing::kChild;

namespace {

class RunProcess : public verdax::testing::ProcessTest {};

// Splits text at each NUL and drops anything after the last one, so "a\0\0b\0" gives {"a", "",
// "b"} and text with no NUL gives nothing.
std::vector<std::string> splitNul(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    return parts;
}

}  // namespace

TEST_F(RunProcess, ArgumentsArriveUnchanged) {
    // Spaces, an empty string, a trailing backslash, quotes, non-ASCII text and shell
    // metacharacters must each arrive as one argument, byte for byte, with nothing expanding them.
    const std::vector<std::string> arguments = {"with space", "",      "trailing\\", "say \"hi\"", "ünï",
                                                "*",          "$HOME", "a;b|c",      "'"};
    // The args mode takes its output file first, then writes each later argument followed by a
    // NUL.
    std::vector<std::string> call{"args", (root() / "args.out").string()};
    call.insert(call.end(), arguments.begin(), arguments.end());
    ProcessResult result = runProcess(kChild, call, {}, log());
    ASSERT_EQ(result.error, "");
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(splitNul(read(root() / "args.out")), arguments);
}

TEST_F(RunProcess, ReportsExitCodes) {
    for (int code : {0, 3, 255}) {
        ProcessResult result = runProcess(kChild, {"exit", std::to_string(code)}, {}, log());
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(result.exitCode, code);
    }
}

TEST_F(RunProcess, AppendsOutputToTheLogAndUsesTheWorkingFolder) {
    // Text already in the log must survive, because runProcess appends the child's output.
    write(log(), "earlier\n");
    fs::create_directories(root() / "work");
    ProcessResult first = runProcess(kChild, {"cwd"}, root() / "work", log());
    // The C++ literal passes a backslash and an n, and the log gets a real newline, so the print
    // mode expands the escape.
    ProcessResult second = runProcess(kChild, {"print", "second\\n"}, {}, log());
    EXPECT_EQ(first.error + second.error, "");
    // The working folder is compared in canonical form, so a symlink on the path to root() does
    // not change the result.
    EXPECT_EQ(read(log()), "earlier\n" + fs::canonical(root() / "work").string() + "\nsecond\n");
}

// A relative program path names a file relative to the caller's folder, not the child's.
TEST_F(RunProcess, RelativeProgramPathIsResolvedBeforeChangingFolder) {
    fs::copy_file(kChild, root() / "child");
    fs::create_directories(root() / "elsewhere");
    const fs::path before = fs::current_path();
    // The current folder is process-wide, so it is put back straight after the call.
    fs::current_path(root());
    // If ./child were looked up in elsewhere, there would be nothing to start; exit code 7 shows
    // that the copy in root() ran.
    ProcessResult result = runProcess("./child", {"exit", "7"}, root() / "elsewhere", log());
    fs::current_path(before);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.exitCode, 7);
}

TEST_F(RunProcess, StartFailures) {
    const fs::path missing = root() / "no-such-tool";
    ProcessResult result = runProcess(missing, {}, {}, log());
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_EQ(result.error, "cannot start " + missing.string() + " (error 2)");

    result = runProcess(kChild, {"exit", "0"}, root() / "no-such-folder", log());
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.error, "cannot start " + std::string(kChild) + " (error 2)");

    const fs::path badLog = root() / "missing" / "tool.log";
    // A log in a missing folder stops the run before the child starts, so the args mode never
    // writes its ran file.
    result = runProcess(kChild, {"args", (root() / "ran").string()}, {}, badLog);
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_EQ(result.error, "cannot open the log " + badLog.string());
    EXPECT_FALSE(fs::exists(root() / "ran"));
}

// A grandchild in a session of its own, whose parent is gone, is still ended and reaped before the call
// returns: after a normal exit, after a crash and after cancellation.
TEST_F(RunProcess, NothingEscapesTheCall) {
    // After starting the escaping grandchild, the child exits normally, crashes, or waits to be
    // cancelled.
    for (const char* then : {"exit", "crash", "wait"}) {
        const fs::path pidFile = root() / (std::string(then) + ".pid");
        std::atomic<bool> cancel{false};
        ProcessResult result;
        std::thread runner([&] {
            result = runProcess(kChild, {"escape", pidFile.string(), then}, {}, log(), &cancel);
        });
        const bool published = waitForLines(pidFile, 1);
        // A failed assertion with the runner still joinable would end the whole suite.
        if (!published || std::string(then) == "wait") cancel = true;
        runner.join();
        ASSERT_TRUE(published) << then;

        // The first line of the pid file holds the grandchild's pid.
        const pid_t grandchild = readPids(pidFile).at(0);
        EXPECT_TRUE(gone(grandchild)) << then << ": pid " << grandchild << " survived";
        EXPECT_EQ(result.error, "") << then;
        EXPECT_TRUE(result.started);
        if (std::string(then) == "exit") {
            EXPECT_EQ(result.exitCode, 0);
        }
        if (std::string(then) == "crash") {
            // A child ended by SIGTERM is reported as 128 plus the signal number, which is 143
            // where SIGTERM is 15.
            EXPECT_EQ(result.exitCode, 128 + SIGTERM);
        }
        if (std::string(then) == "wait") {
            EXPECT_TRUE(result.cancelled);
            EXPECT_EQ(result.exitCode, 1);
        } else {
            EXPECT_FALSE(result.cancelled);
        }
    }
}

TEST_F(RunProcess, CancelEndsTheWholeTree) {
    const fs::path pidFile = root() / "tree.pid";
    std::atomic<bool> cancel{false};
    ProcessResult result;
    std::thread runner([&] { result = runProcess(kChild, {"tree", pidFile.string(), "3"}, {}, log(), &cancel); });
    // Cancelling only after all six pids are listed means the cancel meets a fully started tree.
    const bool published = waitForLines(pidFile, 6);
    const auto asked = std::chrono::steady_clock::now();
    cancel = true;
    runner.join();
    const auto took = std::chrono::steady_clock::now() - asked;
    ASSERT_TRUE(published);

    for (pid_t pid : readPids(pidFile)) EXPECT_TRUE(gone(pid)) << pid;
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.exitCode, 1);
    // Generous: only a hang should fail this on a busy machine.
    EXPECT_LT(took, std::chrono::seconds(30));
}

// The child gets its standard streams and nothing else the setup process holds open (a lock file, say).
TEST_F(RunProcess, ChildInheritsNoOtherDescriptors) {
    int held = ::open((root() / "held").c_str(), O_WRONLY | O_CREAT, 0644);
    // A descriptor of 3 or more lies beyond the standard streams, so it would show up in the child
    // if it were inherited.
    ASSERT_GE(held, 3);
    ProcessResult result = runProcess(kChild, {"fds", (root() / "fds").string()}, {}, log());
    ::close(held);
    EXPECT_EQ(result.error, "");
    // An empty fds file means the child found no open descriptor beyond its standard ones.
    EXPECT_EQ(read(root() / "fds"), "");
}
