/*
 * Locates a release folder and its tools. findRoot climbs from a start path to the first folder
 * holding app/CMakeLists.txt and a recomp folder; findLayout picks the recompiler and bundled
 * tools under that root, with rules for Windows and for packaged Linux releases; playerDataDir
 * chooses the per-user folder from the environment.
 */
#include "setup/layout/layout.h"

#include <cstdlib>
#include <system_error>

#include "setup/files/utf8_path.h"

namespace verdax::setup {

namespace fs = std::filesystem;

namespace {

// File system errors while probing count as absent.
bool present(const fs::path& path) {
    std::error_code ec;
    // exists on the symlink_status counts a broken link as present; any error counts as absent.
    return fs::exists(fs::symlink_status(path, ec)) && !ec;
}

bool isDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

}  // namespace

fs::path gameExecutable(const fs::path& buildDir) { return buildDir / (runningOnWindows ? "verdax.exe" : "verdax"); }

fs::path findRoot(const fs::path& start) {
    std::error_code ec;
    // If the absolute path cannot be formed, the search finds nothing.
    fs::path p = fs::absolute(start, ec);
    if (ec) return {};
    p = p.lexically_normal();
    // "a/b/" normalises to "a/b/" whose parent is "a/b"; drop the empty last component first.
    if (!p.empty() && !p.has_filename() && p != p.root_path()) p = p.parent_path();
    while (!p.empty()) {
        if (present(p / "app" / "CMakeLists.txt") && isDirectory(p / "recomp")) return p;
        fs::path q = p.parent_path();
        // At the file system root parent_path returns the same path, which ends the climb.
        if (q == p) break;
        p = q;
    }
    return {};
}

bool findLayout(const fs::path& root, bool windows, SetupLayout& layout, std::string& error) {
    layout = SetupLayout{};
    layout.root = root;
    const fs::path t = root / "tools";
    const std::string x = windows ? ".exe" : "";

    const fs::path packaged = t / ("kel_vane" + x);
    const fs::path development = root / "external" / "Kelvane" / "build" / "kelvanex" / ("kel_vane" + x);
    // The packaged recompiler wins when both exist; the error names the packaged path.
    layout.recompiler = present(packaged) ? packaged : development;
    if (!present(layout.recompiler)) {
        error = "the recompiler is missing (" + utf8(packaged) + ")";
        return false;
    }

    const fs::path cmake = t / "cmake" / "bin" / ("cmake" + x);
    // A tool not found keeps its default: cmake the bare name, ninja empty.
    if (present(cmake)) layout.tools.cmake = cmake;
    const fs::path ninja = t / ("ninja" + x);
    if (present(ninja)) layout.tools.ninja = ninja;

    if (windows) {
        layout.tools.llvmMingw = t / "llvm-mingw";
        if (!isDirectory(layout.tools.llvmMingw)) {
            error = "the bundled compiler is missing (" + utf8(layout.tools.llvmMingw) + ")";
            return false;
        }
        // The ffmpeg archive is optional, and the Linux checks below never apply on Windows.
        if (present(t / "ffmpeg.zip")) layout.tools.ffmpegZip = t / "ffmpeg.zip";
        return true;
    }

    // Without BUILD_ID the Linux tool paths stay unset and nothing is required.
    if (present(root / "BUILD_ID")) {
        layout.tools.clang = t / "clang";
        layout.tools.ffmpeg = t / "ffmpeg";
        const fs::path required[] = {cmake, ninja, t / "clang" / "bin" / "clang", t / "clang" / "bin" / "clang++",
                                     t / "ffmpeg" / "include" / "libavcodec" / "avcodec.h"};
        for (const auto& path : required) {
            if (!present(path)) {
                error = "a bundled Linux build tool is missing (" + utf8(path) + ")";
                return false;
            }
        }
    }
    return true;
}

fs::path playerDataDir() {
    // An empty variable counts as unset, so the next source is tried.
    const char* own = std::getenv("VERDAX_DATA_DIR");
    if (own && *own) return fromUtf8(own);
    const char* local = std::getenv("LOCALAPPDATA");
    if (local && *local) return fromUtf8(local) / "VERDAX";
    return detail::fallbackPlayerDataDir();
}

}  // namespace verdax::setup
