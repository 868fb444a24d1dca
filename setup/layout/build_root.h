#pragma once

#include <filesystem>
#include <string>

#include "setup/files/sync_directory.h"

namespace verdax::setup {

// Stages the private builder copy of a release: mirrors its "app", "external", "recomp" and "tools"
// folders into `dataDir`/"builder" (touching only what changed) and then its "BUILD_ID". The identifier
// is written last, so an interrupted copy never carries the new release's identifier. `buildRoot`
// receives the builder folder; `progress` sees each mirror's files done and in all (false cancels).
bool prepareBuildRoot(const std::filesystem::path& root, const std::filesystem::path& dataDir,
                      std::filesystem::path& buildRoot, std::string& error, const SyncProgress& progress);

}  // namespace verdax::setup
