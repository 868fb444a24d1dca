#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "setup/layout/layout.h"
#include "setup/native_build/build_progress.h"
#include "timing/timing.h"

namespace verdax::setup {

// Configures the release's game project into `buildDir` with the release's tools and builds the
// target "verdax", all tool output going to `logFile`; `game` receives the executable. A build
// folder left by a moved release or by another compiler is reset first. `recompRoot` is where the
// generated code lies (may be empty). Each phase is a timing stage under `parent` when `session` is
// given. A cancelled build returns false with an empty error.
bool buildGame(const std::filesystem::path& root, const std::filesystem::path& buildDir, const BuildTools& tools,
               const std::filesystem::path& logFile, const BuildProgressCallback& progress, std::filesystem::path& game,
               std::string& error, const std::atomic<bool>* cancel, const std::filesystem::path& recompRoot,
               kelvane::timing::Session* session, std::uint64_t parent);

}  // namespace verdax::setup
