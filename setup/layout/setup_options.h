#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "setup/layout/layout.h"

namespace verdax::setup {

struct DiscSpec;  // setup/disc/disc.h

// Everything one setup run needs. Copied into each front end and moved into the run, which never changes
// it: what the run decides for itself (the builder copy its steps build from, its own log folder) it hands
// the steps in their environment (setup/run/step_environment.h).
struct SetupOptions {
    // The release: its folder, recompiler and tools.
    SetupLayout layout;
    std::filesystem::path iso;
    std::filesystem::path baseIso;
    std::filesystem::path buildDir;
    std::filesystem::path logDir;
    // The supported discs: entry 0 the expansion disc, entry 1 the base-game disc.
    std::span<const DiscSpec> discs;
    bool installOnly = false;
    std::filesystem::path dataDir;
    std::string buildId;
    bool packaged = false;
    bool useCache = false;
    bool rebuild = false;

    std::filesystem::path effectiveBuildDir() const;
    std::filesystem::path effectiveLogDir() const;
};

}  // namespace verdax::setup
