#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "setup/layout/layout.h"

namespace verdax::setup {

struct DiscSpec;  // setup/disc/disc.h

// Everything one setup run needs. Copied into each front end and moved into the run.
struct SetupOptions {
    std::filesystem::path root;
    std::filesystem::path iso;
    std::filesystem::path baseIso;
    std::filesystem::path recompiler;
    BuildTools tools;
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
