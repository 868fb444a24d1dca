#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "setup/disc/iso_image.h"

namespace verdax::setup {

// One row of a disc's file table: the normalised path on the disc, its exact size and digest.
struct DiscFile {
    const char* path;
    std::uint64_t size;
    const char* sha256;  // 64 lower-case hex digits
};

// One supported disc. Its files are installed in <games>/<folder>, where <games> is the folder the data
// folder keeps the installed discs in (setup/layout names it).
struct DiscSpec {
    const char* title;
    const char* folder;
    const DiscFile* files;
    std::uint64_t fileCount;
};

// The built-in table: the expansion disc the port is built from (required), then the base-game disc
// (optional). The rows come from the release data in release/.
inline constexpr std::size_t expansionDiscIndex = 0;
inline constexpr std::size_t baseDiscIndex = 1;
extern const DiscSpec supportedDiscs[2];

struct ExtractProgress {
    std::string file;
    std::uint64_t doneBytes = 0;
    std::uint64_t totalBytes = 0;
};

enum class InstallState : int {
    Installed = 0,  // marker valid and every file present with its size
    Absent = 1,     // no readable marker, or a marker of something else
    Damaged = 2,    // valid marker, but a file is missing or has another size
};

// Returning false cancels the extraction.
using ExtractCallback = std::function<bool(const ExtractProgress&)>;

inline constexpr const char* installMarkerHeader = "verdax install 1";

inline std::span<const DiscFile> discFiles(const DiscSpec& disc) { return {disc.files, std::size_t(disc.fileCount)}; }

// The entry `index` of a disc table, or null past its end.
inline const DiscSpec* discEntry(std::span<const DiscSpec> table, std::size_t index) {
    return index < table.size() ? &table[index] : nullptr;
}

// The sum of the sizes of the disc's files: what a copy of it writes.
std::uint64_t discBytes(const DiscSpec& disc);

// The first record of `discs` whose every row is in the image with its size, or null with the
// reasons (one "- not <title>: ..." line per record) in `error`. Looks at names and sizes only.
const DiscSpec* identifyDisc(const IsoImage& image, std::span<const DiscSpec> discs, std::string& error);

// The file's SHA-256 as 64 lower-case hex digits, or "" when it cannot be read to its end.
std::string sha256File(const std::filesystem::path& path);

// Copies the disc's files into `destination`, each through "<target>.part" and its digest check.
// Files already in place with the right digest are kept without rewriting them.
bool extractDisc(IsoImage& image, const DiscSpec& disc, const std::filesystem::path& destination,
                 const ExtractCallback& progress, std::string& error);

// The disc's installed files and its install marker, below `games` (the folder of the installed discs).
std::filesystem::path discFolder(const std::filesystem::path& games, const DiscSpec& disc);
std::filesystem::path markerPath(const std::filesystem::path& games, const DiscSpec& disc);

// "" when every file is in `folder` with its exact size, else a one-line description of the first
// problem. Sizes only; no digests.
std::string firstProblem(const std::filesystem::path& folder, std::span<const DiscFile> files);

// When `problem` is given and the state is damaged, the problem text is stored through it.
InstallState installState(const std::filesystem::path& games, const DiscSpec& disc, std::string* problem = nullptr);

bool writeInstallMarker(const std::filesystem::path& games, const DiscSpec& disc, std::string& error);

}  // namespace verdax::setup
