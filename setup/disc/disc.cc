/*
 * Identifies a disc image against the table of supported discs, and reports the install state of a
 * disc copied below the games folder. Identification and install checks look at file names and
 * sizes only; digests come from fileDigest through sha256File. The install state combines the
 * marker file beside the disc folder (a header line, then the title line) with firstProblem's size
 * check. A marker alone is never enough to report Installed.
 */
#include "setup/disc/disc.h"

#include <fstream>
#include <system_error>

#include "setup/files/file_digest.h"

namespace verdax::setup {

namespace fs = std::filesystem;

const DiscSpec* identifyDisc(const IsoImage& image, std::span<const DiscSpec> discs, std::string& error) {
    std::string reasons;
    for (const DiscSpec& disc : discs) {
        bool matches = true;
        // The first row that does not match rules this disc out and adds one reason line for it.
        for (const DiscFile& row : discFiles(disc)) {
            const IsoFile* file = image.find(row.path);
            if (file && file->size == row.size) continue;
            reasons +=
                std::string("\n- not ") + disc.title + ": " + row.path + (file ? " has another size" : " is missing");
            matches = false;
            break;
        }
        if (matches) return &disc;
    }
    // Reasons gather across all discs; an empty table yields the message with no reason lines.
    error = "this disc image is not a supported disc (wrong game, region or a damaged image):" + reasons;
    return nullptr;
}

std::string sha256File(const fs::path& path) {
    // The digest's error text is dropped; callers see only the returned string.
    std::string ignored;
    return fileDigest(path, ignored);
}

std::uint64_t discBytes(const DiscSpec& disc) {
    std::uint64_t bytes = 0;
    for (const DiscFile& file : discFiles(disc)) bytes += file.size;
    return bytes;
}

fs::path discFolder(const fs::path& games, const DiscSpec& disc) { return games / disc.folder; }

fs::path markerPath(const fs::path& games, const DiscSpec& disc) {
    // The marker sits beside the disc folder, not inside it: folder "verdax" gives
    // "<games>/verdax.verified".
    return games / (std::string(disc.folder) + ".verified");
}

std::string firstProblem(const fs::path& folder, std::span<const DiscFile> files) {
    for (const DiscFile& row : files) {
        std::error_code ec;
        const fs::path file = folder / fs::path(row.path);
        const auto status = fs::status(file, ec);
        // A status error and a path that is not a regular file (a directory, for example) are both
        // reported as missing.
        if (ec || !fs::is_regular_file(status)) return std::string(row.path) + " is missing";
        const std::uintmax_t size = fs::file_size(file, ec);
        if (ec) return std::string(row.path) + " is missing";
        if (size != row.size) return std::string(row.path) + " has another size";
    }
    return "";
}

namespace {
// Text mode: a marker written with CR LF line ends reads like one written with LF.
bool readMarkerLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}
}  // namespace

InstallState installState(const fs::path& games, const DiscSpec& disc, std::string* problem) {
    std::ifstream marker(markerPath(games, disc));
    if (!marker.is_open()) return InstallState::Absent;
    std::string header, title;
    // Only the header and title lines are compared exactly; the file-count line written after them
    // is never read.
    if (!readMarkerLine(marker, header) || header != installMarkerHeader) return InstallState::Absent;
    if (!readMarkerLine(marker, title) || title != disc.title) return InstallState::Absent;
    std::string found = firstProblem(discFolder(games, disc), discFiles(disc));
    if (found.empty()) return InstallState::Installed;
    // `problem` is written only when the state is Damaged.
    if (problem) *problem = std::move(found);
    return InstallState::Damaged;
}

}  // namespace verdax::setup
