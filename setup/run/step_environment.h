#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "setup/layout/layout.h"
#include "timing/timing.h"

namespace verdax::setup {

// What a run hands each of its steps beside the options it was given: where the step works and how it
// reports. A run builds one for every step; a test or a tool builds its own, and may leave out the
// timing session (no timing lines), the cancel flag and either callback.
struct StepEnvironment {
    // The release the step builds from: the release itself, or in a packaged run the builder copy in the
    // data folder that the run staged before its steps.
    SetupLayout release;
    // This run's log folder, for the logs of the tools a step starts.
    std::filesystem::path logs;
    // Set by the front end to stop the run.
    const std::atomic<bool>* cancel = nullptr;
    // The step's own stages go under `parent` in `session`.
    kelvane::timing::Session* session = nullptr;
    std::uint64_t parent = 0;
    // The step's fraction done (0 to 1) and what it is doing; a line for the run's log.
    std::function<void(double fraction, const std::string& message)> onProgress;
    std::function<void(const std::string& line)> onLog;

    bool cancelled() const { return cancel && cancel->load(); }
    void progress(double fraction, const std::string& message) const {
        if (onProgress) onProgress(fraction, message);
    }
    void log(const std::string& line) const {
        if (onLog) onLog(line);
    }
};

}  // namespace verdax::setup
