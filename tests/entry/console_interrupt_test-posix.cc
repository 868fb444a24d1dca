/*
 * Checks how the console front end handles SIGINT and SIGTERM during a run. interruptedRun
 * replaces the translation step with one that raises the given signals and then waits until the
 * run reports it was cancelled. One interrupt must end the run with exit code 1 and "cancelled" as
 * the last printed line, leave a valid timing record and give SIGINT back its default action
 * afterwards. Two SIGINTs must kill the process.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "setup/console/console.h"
#include "tests/run/run_fixture.h"
#include "timing/timing_check.h"

namespace verdax::setup::testing {
namespace {

// A console run whose translation waits for the cancel that an interrupt brings, as a long step would.
struct ConsoleInterrupt : RunFixture {
    int interruptedRun(std::initializer_list<int> signals, std::string& printed) {
        effects.expansionInstalled = true;
        SetupSteps steps = passingSteps();
        steps.generate = [signals](const SetupOptions&, const StepEnvironment& context, std::string& error) {
            // The front end takes the interrupts over right after starting the run.
            struct sigaction now = {};
            // Waits up to about ten seconds for the front end to install its SIGINT handler.
            // Raising the signal while the default action is still in place would kill the test
            // process.
            for (int i = 0; i < 10000 && ::sigaction(SIGINT, nullptr, &now) == 0 && now.sa_handler == SIG_DFL; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            for (int signal : signals) ::raise(signal);
            while (!context.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            error = "cancelled";
            return false;
        };
        SetupOptions o = options();
        SetupRun run(o, std::move(steps), effects);
        ::testing::internal::CaptureStdout();
        const int code = detail::followConsoleRun(run, o);
        printed = ::testing::internal::GetCapturedStdout();
        return code;
    }
};

TEST_F(ConsoleInterrupt, FirstInterruptCancelsTheRunAndClosesItsRecord) {
    // SIGTERM must act the same way as SIGINT.
    for (int signal : {SIGINT, SIGTERM}) {
        std::string printed;
        EXPECT_EQ(interruptedRun({signal}, printed), 1) << signal;
        const std::string last = "cancelled\n";
        ASSERT_GE(printed.size(), last.size()) << printed;
        EXPECT_EQ(printed.substr(printed.size() - last.size()), last) << printed;
        std::size_t lines = 0, badLine = 0;
        std::string error;
        // Even a cancelled run must leave a timing record that parses line by line.
        EXPECT_TRUE(kelvane::timing::checkTimingText(read(timingFile(dataDir / "logs")), lines, badLine, error))
            << "line " << badLine << ": " << error;
        // Each pass starts with an empty data folder, so the timing file read above is this pass's
        // own.
        fs::remove_all(dataDir);
    }
    // Once the run is over, an interrupt is the system's again.
    struct sigaction now = {};
    ::sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST_F(ConsoleInterrupt, SecondInterruptEndsTheProgramAtOnce) {
    std::string printed;
    // EXPECT_EXIT runs this in a child process, so only the child dies by SIGINT.
    EXPECT_EXIT(interruptedRun({SIGINT, SIGINT}, printed), ::testing::KilledBySignal(SIGINT), "");
}

}  // namespace
}  // namespace verdax::setup::testing
