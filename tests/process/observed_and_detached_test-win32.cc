/*
 * Windows counterparts of the observed-run and detached-launch tests, driving the helper child
 * program. The observer must get only lines the run writes, split on CR LF or LF, with the unended
 * tail last. An observer returning false must cancel the run and end the helper's whole process
 * tree. launchDetached must carry a UTF-8 argument through intact and report a missing program.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "setup/process/process.h"
#include "tests/process/process_fixture-win32.h"

namespace fs = std::filesystem;
using verdax::setup::launchDetached;
using verdax::setup::ProcessResult;
using verdax::setup::runProcessObserved;

namespace {
class ObservedAndDetachedWindows : public verdax::testing::WindowsProcessTest {};
}  // namespace

TEST_F(ObservedAndDetachedWindows, ObserverSeesNewLinesOnly) {
    // Earlier log content, one finished line and one unfinished, must not reach the observer.
    write(log(), "old line\nold unfinished");
    std::vector<std::string> lines;
    ProcessResult result =
        runProcessObserved(child(), {"print", "one\\r\\ntwo\\n\\nthree\\r\\n", "unterminated"}, {}, log(),
                           [&](const std::string& line) {
                               lines.push_back(line);
                               return true;
                           });
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "three", "unterminated"}));
}

TEST_F(ObservedAndDetachedWindows, ObserverStopsTheTree) {
    const fs::path pidFile = root() / "tree.pid";
    std::vector<HANDLE> tree;
    ProcessResult result = runProcessObserved(child(), {"tree", pidFile.string(), "1", "wait"}, {}, log(),
                                              [&](const std::string& line) {
                                                  // Handles are taken on each call while the tree
                                                  // still runs, so allEnded can judge them even after
                                                  // their ids are reused. By "ready" the id file is
                                                  // complete, because the helper moves it into place
                                                  // before printing.
                                                  tree = openListed(pidFile);
                                                  return line != "ready";
                                              });
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.error, "");
    // One grandchild plus the helper itself.
    EXPECT_EQ(tree.size(), 2u);
    EXPECT_TRUE(allEnded(tree));
}

TEST_F(ObservedAndDetachedWindows, LaunchDetached) {
    std::string error;
    const fs::path work = root() / "work";
    fs::create_directories(work);
    EXPECT_TRUE(launchDetached(child(), {"args", "detached.out", "\xC3\xA9 x"}, work, error)) << error;
    ASSERT_TRUE(waitForFile(work / "detached.out"));
    // The file can exist before its bytes are written, so this polls until it is non-empty, up to
    // 600 times 10 ms.
    for (int i = 0; i < 600 && read(work / "detached.out").empty(); ++i) ::Sleep(10);
    EXPECT_EQ(read(work / "detached.out"), std::string("\xC3\xA9 x") + '\0');

    const fs::path missing = root() / "missing-game.exe";
    EXPECT_FALSE(launchDetached(missing, {}, {}, error));
    EXPECT_EQ(error, "cannot start " + missing.string() + " (error 2)");
}
