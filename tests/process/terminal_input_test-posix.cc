// A setup program started in a terminal: its tools must never wait for the player's input. Each case
// starts our small program as the foreground job of a fresh pseudo-terminal, and that program starts
// a tool through the process layer.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/process/process_fixture-posix.h"

namespace {

class TerminalInput : public verdax::testing::ProcessTest {};

struct TerminalRun {
    bool ended = false;  // false: still running when the time bound ran out, and killed
    int status = -1;
    std::string output;  // what the program wrote to its terminal
};

// Far beyond the few milliseconds a case takes; only a run that waits for input gets near it.
constexpr auto kBound = std::chrono::seconds(60);

TerminalRun runInTerminal(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const auto& text : command) argv.push_back(const_cast<char*>(text.c_str()));
    argv.push_back(nullptr);

    TerminalRun run;
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0) return run;
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    bool open = true;
    for (;;) {
        if (open) {
            pollfd watched{terminal, POLLIN, 0};
            if (::poll(&watched, 1, 50) > 0) {
                char buffer[512];
                const ssize_t got = ::read(terminal, buffer, sizeof buffer);
                if (got > 0)
                    run.output.append(buffer, static_cast<std::size_t>(got));
                else
                    open = false;  // the program's side of the terminal is closed
            }
        } else {
            ::usleep(50000);
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            run.ended = true;
            run.status = status;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // The program leads its own session and group; its tool dies with it.
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
    }
    ::close(terminal);
    return run;
}

TEST_F(TerminalInput, ToolsReadAnEmptyInputInsteadOfTheTerminal) {
    const struct {
        const char* mode;
        std::vector<std::string> tool;
        int exitCode;
    } cases[] = {
        // Standard input is no terminal at all.
        {"plain", {"sh", "-c", "test -t 0"}, 1},
        // cat reads to the end of its input and succeeds.
        {"plain", {"cat"}, 0},
        {"observed", {"cat"}, 0},
        // read fails at the end of the input.
        {"plain", {"sh", "-c", "read line"}, 1},
        {"observed", {"sh", "-c", "read line"}, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> command{VERDAX_RUN_ONE_TOOL, log().string(), c.mode};
        command.insert(command.end(), c.tool.begin(), c.tool.end());
        const std::string what = std::string(c.mode) + " " + c.tool.back();
        const TerminalRun run = runInTerminal(command);
        ASSERT_TRUE(run.ended) << what << ": still waiting after " << kBound.count() << " s";
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << what;
        EXPECT_NE(run.output.find("result started=1 exit=" + std::to_string(c.exitCode) + " cancelled=0 error=\r"),
                  std::string::npos)
            << what << ": " << run.output;
    }
}

}  // namespace
