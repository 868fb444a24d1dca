#include "setup/layout/setup_options.h"

namespace verdax::setup {

namespace fs = std::filesystem;

fs::path SetupOptions::effectiveBuildDir() const {
    if (!buildDir.empty()) return buildDir;
    if (!dataDir.empty()) return dataDir / "build";
    return root / "app" / "build";
}

fs::path SetupOptions::effectiveLogDir() const {
    if (!logDir.empty()) return logDir;
    if (!dataDir.empty()) return dataDir / "logs";
    return root / "logs" / "setup";
}

}  // namespace verdax::setup
