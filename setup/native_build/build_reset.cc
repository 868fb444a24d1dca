/*
 * Detects a build folder whose CMake cache was made from another source folder and drops its
 * configuration, so the next configure starts afresh. resetBuildIfMoved reads the source folder
 * CMake recorded and compares its normalised form with the current one. resetConfiguration does
 * the dropping; the game build also calls it when the compiler identity changed.
 */
#include "setup/native_build/build_reset.h"

#include "setup/files/utf8_path.h"

#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "setup/cache/cache_key.h"
#include "setup/layout/setup_options.h"
#include "setup/native_build/toolchain_identity.h"

namespace verdax::setup {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHomeEntry = "CMAKE_HOME_DIRECTORY:INTERNAL=";

// Normalises the path, uses forward slashes, strips trailing slashes except for a lone "/", and
// leaves any case folding to foldedCase.
std::string comparable(const fs::path& folder) {
    std::string text = slashText(folder.lexically_normal());
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return foldedCase(std::move(text));
}

}  // namespace

namespace detail {

void resetConfiguration(const fs::path& buildDir) {
    std::error_code ignored;
    fs::remove(buildDir / "CMakeCache.txt", ignored);
    fs::remove_all(buildDir / "CMakeFiles", ignored);
    // Kept, it would let the compiler it names pass for the one a later configure detects.
    fs::remove(buildDir / kToolchainRecord, ignored);
}

}  // namespace detail

bool resetBuildIfMoved(const fs::path& buildDir, const fs::path& sourceDir) {
    std::ifstream cache(buildDir / "CMakeCache.txt", std::ios::binary);
    if (!cache) return false;
    std::string recorded;
    // Every line is scanned and the last matching entry wins.
    for (std::string line; std::getline(cache, line);)
        if (line.starts_with(kHomeEntry)) recorded = line.substr(kHomeEntry.size());
    while (!recorded.empty() && (recorded.back() == ' ' || recorded.back() == '\r')) recorded.pop_back();
    // A cache without the entry is left alone.
    if (recorded.empty()) return false;
    if (comparable(fromUtf8(recorded)) == comparable(sourceDir)) return false;
    // The stream is closed before the cache file it reads is removed.
    cache.close();
    detail::resetConfiguration(buildDir);
    return true;
}

}  // namespace verdax::setup
