#pragma once

// Translating the game code: the release's recompiler runs once per profile (the main executable and
// three overlays), unless the generation record of a profile proves its output unchanged.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "setup/run/step_environment.h"

namespace verdax::setup {

// One translation of the recompiler. `config` and `functionMap` are relative to the release folder,
// `input` and `output` to the player base folder (the data folder, or the release folder without one).
struct TranslationProfile {
    const char* name;
    const char* config;
    std::filesystem::path input;
    const char* functionMap;
    std::filesystem::path output;
};

extern const std::array<TranslationProfile, 4> translationProfiles;

// One progress event of the translation: a stage of the recompiler's own, or one of the step's texts
// ("checking generated output", "verified cached output", ...). `total` 0 means no count.
struct CodegenProgress {
    std::string profile;
    std::string stage;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};

// Called before each profile is verified or translated: (profile name, index, count). False cancels.
using ProfileCallback = std::function<bool(const char* profile, std::size_t index, std::size_t count)>;

struct CodegenOptions {
    bool useCache = false;  // reuse and publish cached generations
    bool rebuild = false;   // never reuse
    std::function<void(const CodegenProgress&)> progress;
    ProfileCallback onProfile;
};

// Reuses or regenerates every profile in table order; mirrors fresh output into place and records it.
// The environment's release is the release folder R with the recompiler, its log folder receives one log
// per profile and the translator's dependency listing, and its cancel flag and timing stage are the
// translation's. `base` is the player base folder B (empty: R). A cancelled run fails with "cancelled".
// File system failures while deleting a record or the private work folder are thrown.
bool generateCode(const std::filesystem::path& base, const CodegenOptions& options, const StepEnvironment& environment,
                  std::string& error);

// The profile's configuration text with its "input", "ghidra_output" and "output" lines pointing at the
// given paths (forward-slash form; the output folder always ends in "/"). Every other line is copied as
// it is, a carriage return at its end included.
std::string rewriteRecompConfig(const std::string& config, const std::filesystem::path& input,
                                const std::filesystem::path& functionMap, const std::filesystem::path& output);

// The text as a TOML basic string: quoted, with a backslash before every backslash and double quote.
std::string tomlPath(const std::string& text);

namespace detail {

// Reads one output line of the recompiler. True when it is a progress line that counts: it begins with
// "[setup-timing] " and carries a stage and a "begin" or "progress" event, with counts that fit in 64
// bits and a total (when there is one) not below the done count.
bool parseProgressLine(const std::string& profile, const std::string& line, CodegenProgress& progress);

}  // namespace detail

}  // namespace verdax::setup
