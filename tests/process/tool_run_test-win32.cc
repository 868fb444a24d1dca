// verdax_tool.exe run, as a maintainer uses it: a cancelled child that started a grandchild leaves no process
// behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "tests/process/process_fixture-win32.h"
#include "tests/windows/windows_child.h"

namespace verdax::testing {
namespace {

using ToolRunWindows = WindowsProcessTest;

TEST_F(ToolRunWindows, CancelEndsTheChildAndItsGrandchild) {
    const std::filesystem::path ids = root() / "ids.txt";
    ChildOutcome outcome;
    // The cancel comes late enough for a busy machine under wine to have started both processes (500 ms was
    // not always), so the tree is listed before it ends.
    std::thread tool([&] {
        outcome = runChild(helper("verdax_tool.exe"),
                           {"run", "--log", setup::utf8(log()), "--cancel-after-ms", "3000", "--",
                            setup::utf8(child()), "tree", setup::utf8(ids), "1", "wait"},
                           root() / "tool-output.txt");
    });
    // The child lists its grandchild and itself once both run; handles taken now tell their end for sure.
    const bool listed = waitForIds(ids, 2);
    std::vector<HANDLE> tree = listed ? openListed(ids) : std::vector<HANDLE>{};
    tool.join();
    ASSERT_TRUE(listed) << "the child never reported its tree";
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_EQ(outcome.output, "started=1 exit=1 cancelled=1 error=\n");
    EXPECT_TRUE(allEnded(tree)) << "a process of the cancelled tree is still running";
}

}  // namespace
}  // namespace verdax::testing
