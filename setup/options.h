#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "setup/layout.h"

namespace verdax::setup {

struct DiscSpec;  // setup/disc.h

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

// What the window front end receives from the entry.
struct WizardConfig {
    SetupOptions options;
    std::string problem;
    std::filesystem::path iso;
    std::filesystem::path baseIso;
    bool expansionInstalled = false;
    bool baseInstalled = false;
    bool installKnown = false;
};

// Paths are bytes on this system and texts are UTF-8, so both conversions keep the bytes.
std::string utf8(const std::filesystem::path& path);
std::filesystem::path fromUtf8(const std::string& text);

// Nothing to do here: the program is a console program on this system.
void attachParentConsole();

// The console front end: runs one setup with progress on standard output; returns 0 or 1.
int runWizardConsole(const SetupOptions& options);

}  // namespace verdax::setup
