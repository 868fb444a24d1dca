/*
 * Checks runProcess on Windows with the child() helper from the WindowsProcessTest fixture. It
 * covers arguments and paths with spaces, quotes and non-ASCII text, exit codes that use all 32
 * bits, appending to the log, start failures and the ending of whole process trees. The tree tests
 * take handles to every listed id with openListed before the tree can end, so allEnded judges
 * those very processes.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "setup/process/process.h"
#include "tests/process/process_fixture-win32.h"

namespace fs = std::filesystem;
using verdax::setup::ProcessResult;
using verdax::setup::runProcess;

namespace {

class RunProcessWindows : public verdax::testing::WindowsProcessTest {};

// Splits text at each NUL, so "a\0\0b\0" gives {"a", "", "b"}; text after the last NUL is dropped.
std::vector<std::string> splitNul(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    return parts;
}

// A folder and file names a player may well have: a space, accents, another script.
fs::path unusualFolder(const fs::path& root) { return root / fs::path(u8"Spiele é 日本"); }

}  // namespace

TEST_F(RunProcessWindows, ArgumentsReachTheChildUnchanged) {
    // Backslashes before a quote, a trailing backslash, a lone quote and a tab exercise
    // command-line quoting, and %PATH% and * must arrive literally.
    const std::vector<std::string> arguments = {"\xC3\xA9",  "\xE6\x97\xA5\xE6\x9C\xAC", "with space", "say \"hi\"",
                                                "",          "trailing\\",               "a\\\\b\\\"c", "tab\there",
                                                "back\\ \\", "\"", "*", "%PATH%"};
    // The child itself, its log and its output in a folder with such a name, too.
    const fs::path folder = unusualFolder(root());
    fs::create_directories(folder);
    const fs::path child = folder / "child copy.exe";
    fs::copy_file(this->child(), child);
    // The output path is passed as UTF-8 bytes, so the non-ASCII folder name travels the same way
    // the arguments do.
    std::vector<std::string> call{"args", reinterpret_cast<const char*>((folder / "args.out").u8string().c_str())};
    call.insert(call.end(), arguments.begin(), arguments.end());
    ProcessResult result = runProcess(child, call, {}, folder / "tool.log");
    ASSERT_EQ(result.error, "");
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(splitNul(read(folder / "args.out")), arguments);
}

TEST_F(RunProcessWindows, ReportsExitCodes) {
    const struct {
        const char* argument;
        std::int32_t exitCode;
    } cases[] = {{"0", 0}, {"3", 3}, {"255", 255}, {"0xC0000005", static_cast<std::int32_t>(0xC0000005u)}};
    for (const auto& c : cases) {
        ProcessResult result = runProcess(child(), {"exit", c.argument}, {}, log());
        EXPECT_EQ(result.error, "") << c.argument;
        EXPECT_TRUE(result.started) << c.argument;
        EXPECT_EQ(result.exitCode, c.exitCode) << c.argument;
    }
}

TEST_F(RunProcessWindows, AppendsOutputToTheLogAndUsesTheWorkingFolder) {
    write(log(), "earlier\n");
    const fs::path work = unusualFolder(root());
    fs::create_directories(work);
    ProcessResult first = runProcess(child(), {"cwd"}, work, log());
    ProcessResult second = runProcess(child(), {"print", "second\\n"}, {}, log());
    EXPECT_EQ(first.error + second.error, "");
    // The cwd mode prints its working folder, and the expected text spells that folder in UTF-8.
    EXPECT_EQ(read(log()), "earlier\n" + std::string(reinterpret_cast<const char*>(work.u8string().c_str())) +
                               "\nsecond\n");
}

TEST_F(RunProcessWindows, StartFailures) {
    const fs::path missing = root() / "no-such-tool.exe";
    ProcessResult result = runProcess(missing, {}, {}, log());
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.exitCode, -1);
    // A missing program means the process was not started, the exit code is -1, and the error
    // number appears in the message.
    EXPECT_EQ(result.error, "cannot start " + missing.string() + " (error 2)");

    result = runProcess(child(), {"exit", "0"}, root() / "no-such-folder", log());
    EXPECT_FALSE(result.started);
    // A missing working folder gives a different error number than a missing program, and the
    // message still names the program.
    EXPECT_EQ(result.error, "cannot start " + child().string() + " (error 267)");

    const fs::path badLog = root() / "missing" / "tool.log";
    result = runProcess(child(), {"args", (root() / "ran").string()}, {}, badLog);
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_EQ(result.error, "cannot open the log " + badLog.string());
    // The log is opened first, so the args mode never ran.
    EXPECT_FALSE(fs::exists(root() / "ran"));
}

// Grandchildren left running when the child exits are ended before the call returns.
TEST_F(RunProcessWindows, NothingOutlivesTheCall) {
    const fs::path pidFile = root() / "tree.pid";
    // With a count of 3, the child starts three processes and lists them plus itself, four ids in
    // all, then exits and leaves them running.
    ProcessResult result = runProcess(child(), {"tree", pidFile.string(), "3", "exit"}, {}, log());
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.exitCode, 0);
    const std::vector<DWORD> ids = listedIds(pidFile);
    ASSERT_EQ(ids.size(), 4u);
    for (DWORD id : ids) EXPECT_FALSE(running(id)) << id;
}

TEST_F(RunProcessWindows, CancelEndsTheChildAndItsGrandchildren) {
    const fs::path pidFile = root() / "tree.pid";
    std::atomic<bool> cancel{false};
    ProcessResult result;
    std::thread runner([&] { result = runProcess(child(), {"tree", pidFile.string(), "2", "wait"}, {}, log(), &cancel); });
    // A count of 2 lists three ids: the child and the two processes it started.
    const bool published = waitForIds(pidFile, 3);
    // Handles taken before the cancel stay valid after the processes end, so a reused id cannot
    // fool the check.
    std::vector<HANDLE> tree = openListed(pidFile);
    cancel = true;
    runner.join();
    ASSERT_TRUE(published);
    EXPECT_EQ(tree.size(), 3u);
    EXPECT_TRUE(allEnded(tree));
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.exitCode, 1);
}

// The setup process can die while a tool runs; its job then closes with its last handle and ends the tool
// and the tool's children.
TEST_F(RunProcessWindows, SetupDeathEndsTheTree) {
    const fs::path pidFile = root() / "tree.pid";
    // Runs the run_one_tool helper as a separate setup process, passing the log path, the plain
    // mode, then the child and its tree arguments.
    std::wstring line = L"\"" + helper("run_one_tool.exe").wstring() + L"\" \"" + log().wstring() + L"\" plain \"" +
                        child().wstring() + L"\" tree \"" + pidFile.wstring() + L"\" 2 wait";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION setup{};
    ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                 &startup, &setup));
    ::CloseHandle(setup.hThread);
    const bool published = waitForIds(pidFile, 3);
    std::vector<HANDLE> tree = openListed(pidFile);
    ::TerminateProcess(setup.hProcess, 9);
    ::WaitForSingleObject(setup.hProcess, INFINITE);
    ::CloseHandle(setup.hProcess);
    ASSERT_TRUE(published);
    EXPECT_EQ(tree.size(), 3u);
    EXPECT_TRUE(allEnded(tree, 30000));
}
