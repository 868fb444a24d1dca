// The setup process can die while a tool runs: killed outright, or ended by a signal it does not catch.
// Nothing it started may outlive it, not even a grandchild that left the tool's session.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/process/process_fixture-posix.h"

extern char** environ;

namespace {

class SetupDeath : public verdax::testing::ProcessTest {};

TEST_F(SetupDeath, EndsTheToolsWholeTree) {
    const struct {
        int signal;
        const char* mode;
    } cases[] = {{SIGKILL, "plain"}, {SIGTERM, "plain"}, {SIGKILL, "observed"}, {SIGTERM, "observed"}};
    for (const auto& c : cases) {
        const std::string what = std::string(c.mode) + " " + ::strsignal(c.signal);
        const std::filesystem::path pidFile = root() / (std::to_string(c.signal) + c.mode + ".pid");
        std::vector<std::string> command{VERDAX_RUN_ONE_TOOL, log().string(), c.mode, verdax::testing::kChild,
                                         "escape",           pidFile.string(), "wait"};
        std::vector<char*> argv;
        for (auto& text : command) argv.push_back(text.data());
        argv.push_back(nullptr);
        pid_t setup = -1;
        ASSERT_EQ(::posix_spawn(&setup, argv[0], nullptr, nullptr, argv.data(), environ), 0) << what;

        // The grandchild's pid, then the tool's.
        const bool running = waitForLines(pidFile, 2);
        ::kill(setup, running ? c.signal : SIGKILL);
        int status = 0;
        ::waitpid(setup, &status, 0);
        ASSERT_TRUE(running) << what;
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << what;

        const std::vector<pid_t> tree = readPids(pidFile);
        bool allGone = false;
        for (int i = 0; i < 6000 && !allGone; ++i) {
            allGone = gone(tree.at(0)) && gone(tree.at(1));
            if (!allGone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(gone(tree.at(0))) << what << ": the grandchild " << tree.at(0) << " survived";
        EXPECT_TRUE(gone(tree.at(1))) << what << ": the tool " << tree.at(1) << " survived";
        if (!allGone)
            for (pid_t pid : tree) ::kill(pid, SIGKILL);
    }
}

}  // namespace
