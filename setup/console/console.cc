/*
 * Follows a setup run on standard output by polling its status every 250 ms. Each planned step is
 * printed once as "[n/total] name", progress is printed in 5 % steps, and a final line is printed
 * for success, cancellation or failure with the log folder. runWizardConsole builds the run from
 * the default steps and hands it to followConsoleRun. followConsoleRun starts the run and sends
 * interrupts into its cancel flag only while it follows the run. The exit code is 0 on success and
 * 1 otherwise.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "setup/console/console.h"
#include "setup/console/console_interrupt.h"
#include "setup/files/utf8_path.h"
#include "setup/run/run.h"
#include "setup/steps/setup_steps.h"

namespace verdax::setup {

namespace detail {

int followConsoleRun(SetupRun& run, const SetupOptions& options) {
    run.start();
    // Given back before the run is gone, so a late interrupt never reaches a destroyed flag.
    struct InterruptsCancel {
        explicit InterruptsCancel(std::atomic<bool>& cancel) { cancelOnInterrupt(&cancel); }
        ~InterruptsCancel() { cancelOnInterrupt(nullptr); }
    } interruptsCancel(run.cancel);

    // The step number printed is the Step value plus one, not its position in the plan: a step
    // whose value is 2 prints "[3/5]".
    const int total = options.installOnly ? 2 : 5;
    // Done means that no step has been shown yet; when it is not found in the plan, printing
    // begins at the plan's first step.
    Step lastStep = Step::Done;
    int lastBucket = -1;
    const auto showStep = [&](Step step) {
        std::printf("[%d/%d] %s\n", static_cast<int>(step) + 1, total, stepName(step));
        lastStep = step;
        // Resetting the bucket makes each new step print its percentage line even if the overall
        // progress has not moved.
        lastBucket = -1;
    };
    for (;;) {
        const SetupStatus status = run.status();
        // Steps are shown from the run's plan: a quick step can begin and end between two polls, and a run that
        // has not planned yet has no step to show.
        const Step reached = status.step == Step::Done && status.succeeded && !status.plan.empty()
                                 ? status.plan.back()
                                 : status.step;
        const auto now = std::find(status.plan.begin(), status.plan.end(), reached);
        if (now != status.plan.end() && reached != lastStep) {
            const auto shown = std::find(status.plan.begin(), status.plan.end(), lastStep);
            // Catches up on every step between the last one shown and the one reached: with plan
            // A, B, C, last shown A and reached C, it prints B and then C.
            for (auto step = shown == status.plan.end() ? status.plan.begin() : shown + 1; step <= now; ++step)
                showStep(*step);
        }
        // Truncates to twentieths, so an overall of 0.37 gives bucket 7, printed as "35 %".
        const int bucket = static_cast<int>(status.overall * 20);
        // No percentage line appears before the first step is shown or once Done is reached.
        if (bucket != lastBucket && status.step != Step::Done && lastStep != Step::Done) {
            std::printf("      %3d %%  %s\n", bucket * 5, status.message.c_str());
            lastBucket = bucket;
        }
        if (status.running) {
            std::fflush(stdout);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            continue;
        }
        if (status.succeeded) {
            if (options.installOnly)
                std::printf("installed in %s\n", utf8(options.layout.root).c_str());
            else
                std::printf("done: %s\n", utf8(status.game).c_str());
        } else if (status.cancelled) {
            std::printf("cancelled\n");
        } else {
            std::printf("failed: %s\n(logs: %s)\n", status.error.c_str(), utf8(options.effectiveLogDir()).c_str());
        }
        std::fflush(stdout);
        // Cancellation and failure both return 1.
        return status.succeeded ? 0 : 1;
    }
}

}  // namespace detail

int runWizardConsole(const SetupOptions& options) {
    SetupRun run(options, defaultSetupSteps());
    return detail::followConsoleRun(run, options);
}

}  // namespace verdax::setup
