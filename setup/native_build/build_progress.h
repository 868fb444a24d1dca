#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/process/process.h"

namespace verdax::setup {

// Where a native build stands: Ninja's finished and total edges (total 0 while no status line has
// been seen) and the phase, "configure", "build" or "link".
struct BuildProgress {
    std::int32_t done = 0;
    std::int32_t total = 0;
    std::string phase;

    bool operator==(const BuildProgress&) const = default;
};

using BuildProgressCallback = std::function<void(const BuildProgress&)>;

// The valid "[done/total]" marker that begins one output line, or {0, 0, ""}. Ninja puts its status
// there; a marker further on is someone else's text (CMake echoing a try-compile's output). Only the
// head of a line is examined, so a tool that prints megabytes without a line end costs no more than
// a short line.
BuildProgress parseNinjaProgress(std::string_view line);

// Runs one build tool with its output appended to `logFile` and turns its status lines into progress
// of `phase`. While configuring, every line counts as a sign of life; afterwards only lines that
// carry a marker do.
ProcessResult runWithProgress(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                              const std::filesystem::path& workingFolder, const std::filesystem::path& logFile,
                              const std::string& phase, const BuildProgressCallback& progress,
                              const std::atomic<bool>* cancel);

}  // namespace verdax::setup
