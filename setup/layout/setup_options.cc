/*
 * Resolves the build and log folders: an explicit folder wins, then the data folder's own, then a
 * fixed place inside the release folder.
 */
#include "setup/layout/setup_options.h"

#include "setup/layout/data_folder.h"

namespace verdax::setup {

namespace fs = std::filesystem;

fs::path SetupOptions::effectiveBuildDir() const {
    if (!buildDir.empty()) return buildDir;
    if (!dataDir.empty()) return DataFolder{dataDir}.build();
    return layout.root / "app" / "build";
}

fs::path SetupOptions::effectiveLogDir() const {
    if (!logDir.empty()) return logDir;
    if (!dataDir.empty()) return DataFolder{dataDir}.logs();
    return layout.root / "logs" / "setup";
}

}  // namespace verdax::setup
