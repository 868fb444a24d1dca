/*
 * Checks that the console prints each planned step's "[n/5]" header exactly once and in order,
 * including steps that finish between polls. headers runs a SetupRun through followConsoleRun and
 * keeps only the lines that start with "[". Each case compares those lines and the exit code.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "setup/console/console.h"
#include "tests/run/run_fixture.h"

namespace verdax::setup::testing {
namespace {

// The console polls the run four times a second; steps that take less show their lines all the same.
struct ConsoleSteps : RunFixture {
    std::vector<std::string> headers(const SetupSteps& steps, int& code) {
        effects.expansionInstalled = true;
        SetupOptions o = options();
        SetupRun run(o, steps, effects);
        ::testing::internal::CaptureStdout();
        code = detail::followConsoleRun(run, o);
        std::istringstream printed(::testing::internal::GetCapturedStdout());
        std::vector<std::string> lines;
        for (std::string line; std::getline(printed, line);)
            if (line.rfind("[", 0) == 0) lines.push_back(line);
        return lines;
    }
};

TEST_F(ConsoleSteps, EveryPlannedStepIsShownOnceInOrder) {
    struct Case {
        const char* name;
        bool liftFails;
        int code;
        std::vector<std::string> headers;
    };
    // The expected headers start at [3/5]. When lift fails the output stops after [4/5], so
    // "Compile the game" is never shown, and the exit code is 1.
    const std::vector<Case> cases = {
        {"all pass", false, 0,
         {"[3/5] Translate the game code", "[4/5] Translate the VU1 code", "[5/5] Compile the game"}},
        {"lift fails", true, 1, {"[3/5] Translate the game code", "[4/5] Translate the VU1 code"}},
    };
    for (const Case& c : cases) {
        SetupSteps steps = passingSteps();
        if (c.liftFails)
            steps.lift = [](const SetupOptions&, const StepEnvironment&, std::string& error) {
                error = "lift failed";
                return false;
            };
        int code = -1;
        EXPECT_EQ(headers(steps, code), c.headers) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
        // Clears the data folder so the next case does not start from this case's files.
        fs::remove_all(dataDir);
    }
}

}  // namespace
}  // namespace verdax::setup::testing
