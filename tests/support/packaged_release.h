#pragma once

// The smallest packaged release a run accepts: a BUILD_ID, every tool a packaged release of this platform must
// carry (on Windows the recompiler and the compiler folder, elsewhere every bundled Linux build tool), and one
// file in each of the four folders the package identity and the builder copy read. Each file holds its own
// relative path, so a copy of it can be recognised.

#include <filesystem>
#include <string>

#include "tests/support/test_files.h"

namespace verdax::testing {

#ifdef _WIN32
inline constexpr const char* packagedReleaseFiles[] = {
    "app/CMakeLists.txt", "external/README", "recomp/verdax.toml", "tools/kel_vane.exe",
    "tools/llvm-mingw/bin/clang.exe",
};
#else
inline constexpr const char* packagedReleaseFiles[] = {
    "app/CMakeLists.txt",     "external/README",       "recomp/verdax.toml",
    "tools/kel_vane",         "tools/ninja",           "tools/cmake/bin/cmake",
    "tools/clang/bin/clang",  "tools/clang/bin/clang++", "tools/ffmpeg/include/libavcodec/avcodec.h",
};
#endif

inline void writePackagedRelease(const std::filesystem::path& root, const std::string& buildId) {
    for (const char* file : packagedReleaseFiles) writeFile(root / file, file);
    writeFile(root / "BUILD_ID", buildId + "\n");
}

}  // namespace verdax::testing
