// Without a display the setup program says so in one line and falls back to the console front end.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "tests/support/test_files.h"

namespace {

struct Outcome {
    int exitCode = -1;
    std::string output;
};

Outcome runSetup(const std::string& environment, const std::string& arguments) {
    std::string command =
        "env " + environment + " '" + std::string(VERDAX_BUILD_DIR) + "/verdax_setup' " + arguments + " 2>&1";
    Outcome outcome;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return outcome;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) outcome.output += buffer;
    int status = ::pclose(pipe);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

TEST(NoDisplay, FallsBackToTheConsoleWithOneLineSayingWhy) {
    // A release folder without its parts: the console reports the problem and exits 2.
    const verdax::testing::TempFolder temp;
    const std::string root = temp.path().string();
    struct Case {
        const char* environment;
        const char* why;
    } cases[] = {
        {"-u DISPLAY -u WAYLAND_DISPLAY",
         "verdax_setup: no display (DISPLAY and WAYLAND_DISPLAY are not set); "
         "running the console setup\n"},
        {"-u WAYLAND_DISPLAY DISPLAY=:65011", "verdax_setup: cannot open a window: "},
    };
    for (const Case& c : cases) {
        Outcome outcome = runSetup(c.environment, "--root '" + root + "'");
        EXPECT_EQ(outcome.exitCode, 2) << outcome.output;
        EXPECT_EQ(outcome.output.rfind(c.why, 0), 0u) << outcome.output;
        EXPECT_NE(outcome.output.find("; running the console setup\nverdax_setup: "), std::string::npos)
            << outcome.output;
    }
}

}  // namespace
