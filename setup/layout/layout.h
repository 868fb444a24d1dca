#pragma once

#include <filesystem>
#include <string>

namespace verdax::setup {

// Tool names follow the system the program runs on; the Windows form stays testable everywhere.
#ifdef _WIN32
inline constexpr bool runningOnWindows = true;
#else
inline constexpr bool runningOnWindows = false;
#endif

// The game a finished build leaves in `buildDir`: "verdax.exe" on Windows, "verdax" elsewhere.
std::filesystem::path gameExecutable(const std::filesystem::path& buildDir);

// Paths of the build tools; empty when not set. A bare "cmake" means the one on the search path.
struct BuildTools {
    std::filesystem::path cmake = "cmake";
    std::filesystem::path ninja;
    std::filesystem::path llvmMingw;
    std::filesystem::path ffmpegZip;
    std::filesystem::path clang;
    std::filesystem::path ffmpeg;
};

struct SetupLayout {
    std::filesystem::path root;
    std::filesystem::path recompiler;
    BuildTools tools;
};

// The release folder (holding app/CMakeLists.txt and a recomp folder) that contains or is `start`,
// or an empty path.
std::filesystem::path findRoot(const std::filesystem::path& start);

// Checks the release folder and locates its tools. `windows` selects the ".exe" tool names and the
// Windows toolchain; otherwise a packaged release must carry its Linux tools.
bool findLayout(const std::filesystem::path& root, bool windows, SetupLayout& layout, std::string& error);

// The per-user folder the setup writes into, or an empty path when the environment names none.
std::filesystem::path playerDataDir();

namespace detail {
// The data folder when "LOCALAPPDATA" is not set: the platform's own per-user data home + "VERDAX".
std::filesystem::path fallbackPlayerDataDir();
}  // namespace detail

}  // namespace verdax::setup
