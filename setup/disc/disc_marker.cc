#include <system_error>

#include "setup/files/atomic_write.h"
#include "setup/disc/disc.h"
#include "setup/files/utf8_path.h"

namespace verdax::setup {

namespace fs = std::filesystem;

// The marker is written in one step, so a reader never sees half a marker, and only after every
// file is in place with its size.
bool writeInstallMarker(const fs::path& games, const DiscSpec& disc, std::string& error) {
    const std::string problem = firstProblem(discFolder(games, disc), discFiles(disc));
    if (!problem.empty()) {
        error = std::string("cannot mark ") + disc.title + " as installed: " + problem;
        return false;
    }
    const fs::path marker = markerPath(games, disc);
    std::error_code ec;
    fs::create_directories(marker.parent_path(), ec);
    const std::string content =
        std::string(installMarkerHeader) + "\n" + disc.title + "\n" + std::to_string(disc.fileCount) + " files\n";
    std::string writeError;
    if (!atomicWrite(marker, content, writeError)) {
        error = "cannot write " + utf8(marker);
        return false;
    }
    return true;
}

}  // namespace verdax::setup
