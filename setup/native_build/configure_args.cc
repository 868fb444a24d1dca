/*
 * Builds the argument list that configures the game project with CMake's Ninja generator in
 * Release mode. It adds the bundled tools, the generated-code folder, and shipped dependency
 * sources when each is present.
 */
#include "setup/native_build/configure_args.h"

#include <cctype>
#include <system_error>

#include "setup/cache/cache_key.h"

namespace verdax::setup {

namespace fs = std::filesystem;

std::vector<std::string> gameConfigureArgs(const fs::path& root, const fs::path& buildDir, const BuildTools& tools,
                                           const fs::path& recompRoot) {
    const fs::path app = root / "app";
    const fs::path deps = app / "deps";
    std::vector<std::string> args = {"-S",
                                     slashText(app),
                                     "-B",
                                     slashText(buildDir),
                                     "-G",
                                     "Ninja",
                                     "-DCMAKE_BUILD_TYPE=Release",
                                     "-DVERDAX_BUILD_GAME=ON",
                                     "-DVERDAX_BUILD_TESTS=OFF",
                                     "-DPLX_ENABLE_SCCACHE=OFF",
                                     "-DPLX_ENABLE_AGRESSIVE_LOGS=OFF",
                                     "-DPLX_ENABLE_VULKAN_GS=ON",
                                     "-DPLX_PARALLEL_GS_SOURCE_DIR=" + slashText(deps / "parallel-gs")};
    // An empty recomp root adds nothing, leaving the project's own default in force.
    if (!recompRoot.empty()) args.push_back("-DVERDAX_RECOMP_ROOT=" + slashText(recompRoot));
    if (!tools.ninja.empty()) args.push_back("-DCMAKE_MAKE_PROGRAM=" + slashText(tools.ninja));

    // llvm-mingw wins when it is set; with neither llvm-mingw nor a bundled clang, the clang and
    // LLD on the search path are named; otherwise the bundled clang is used through the Linux
    // toolchain file.
    if (!tools.llvmMingw.empty()) {
        args.push_back("-DCMAKE_TOOLCHAIN_FILE=" + slashText(root / "tools" / "windows" / "llvm-mingw.cmake"));
        args.push_back("-DLLVM_MINGW_ROOT=" + slashText(tools.llvmMingw));
    } else if (tools.clang.empty()) {
        args.insert(args.end(),
                    {"-DCMAKE_C_COMPILER=clang", "-DCMAKE_CXX_COMPILER=clang++", "-DCMAKE_LINKER_TYPE=LLD"});
    } else {
        args.push_back("-DCMAKE_TOOLCHAIN_FILE=" + slashText(root / "tools" / "linux" / "clang.cmake"));
        args.push_back("-DVERDAX_LINUX_TOOLCHAIN_ROOT=" + slashText(tools.clang));
    }

    if (!tools.ffmpegZip.empty()) args.push_back("-DPLX_FFMPEG_PREBUILT_URL=" + slashText(tools.ffmpegZip));
    if (!tools.ffmpeg.empty()) args.push_back("-DPLX_FFMPEG_ROOT=" + slashText(tools.ffmpeg));

    // Sources shipped with the release stand in for CMake's downloads.
    for (std::string name : {"imgui", "raylib", "rlimgui"}) {
        // Example: when app/deps/imgui-src exists, "-DFETCHCONTENT_SOURCE_DIR_IMGUI=" followed by
        // that folder is added; a missing folder adds nothing.
        const fs::path source = deps / (name + "-src");
        std::error_code ec;
        if (!fs::exists(source, ec)) continue;
        // FetchContent's override variables use the dependency name in upper case.
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        args.push_back("-DFETCHCONTENT_SOURCE_DIR_" + name + "=" + slashText(source));
    }
    std::error_code ec;
    // FetchContent is disconnected only when raylib's sources are present; otherwise it stays
    // connected.
    if (fs::exists(deps / "raylib-src", ec)) args.push_back("-DFETCHCONTENT_FULLY_DISCONNECTED=ON");
    return args;
}

}  // namespace verdax::setup
