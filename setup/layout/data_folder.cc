/*
 * Names the places inside a data folder: static members give paths relative to any data folder,
 * const members join them or fixed names to root, and dataFolder chooses the root for a run.
 */
#include "setup/layout/data_folder.h"

#include <string>

#include "setup/disc/disc.h"
#include "setup/layout/setup_options.h"

namespace verdax::setup {

namespace fs = std::filesystem;

fs::path DataFolder::gamesFolder() { return "game"; }
// The folder discFolder gives under game for the supported disc at expansionDiscIndex.
fs::path DataFolder::installedGameFolder() { return discFolder(gamesFolder(), supportedDiscs[expansionDiscIndex]); }
fs::path DataFolder::generatedRootFolder() { return "recomp"; }
fs::path DataFolder::generatedFolder() { return generatedRootFolder() / "verdax"; }
fs::path DataFolder::builder() const { return root / "builder"; }
fs::path DataFolder::workFolder(std::string_view unit) const { return root / "build-setup" / unit; }
fs::path DataFolder::generationRecord(std::string_view unit) const {
    return root / "cache" / "generation" / (std::string(unit) + ".record");
}
fs::path DataFolder::build() const { return root / "build"; }
fs::path DataFolder::logs() const { return root / "logs"; }

DataFolder dataFolder(const SetupOptions& options) {
    // An empty dataDir means no player data folder, so the release root stands in.
    return {options.dataDir.empty() ? options.layout.root : options.dataDir};
}

}  // namespace verdax::setup
