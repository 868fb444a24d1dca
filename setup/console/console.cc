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

    const int total = options.installOnly ? 2 : 5;
    Step lastStep = Step::Done;
    int lastBucket = -1;
    for (;;) {
        const SetupStatus status = run.status();
        if (status.step != lastStep && status.step != Step::Done) {
            std::printf("[%d/%d] %s\n", static_cast<int>(status.step) + 1, total, stepName(status.step));
            lastStep = status.step;
            lastBucket = -1;
        }
        const int bucket = static_cast<int>(status.overall * 20);
        if (bucket != lastBucket && status.step != Step::Done) {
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
        return status.succeeded ? 0 : 1;
    }
}

}  // namespace detail

int runWizardConsole(const SetupOptions& options) {
    SetupRun run(options, defaultSetupSteps());
    return detail::followConsoleRun(run, options);
}

}  // namespace verdax::setup
