/*
 * Checks the argument list that gameConfigureArgs hands CMake for the game build, compared whole
 * and in order. Every list starts with the common source, build, generator and option arguments.
 * What follows depends on BuildTools and on the generated-code folder: clang named directly when
 * no compiler is packaged, a toolchain file and root for a packaged Linux clang or Windows
 * llvm-mingw, FFmpeg as a folder or a prebuilt zip, and FetchContent source folders for the
 * dependencies present under app/deps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "setup/files/utf8_path.h"
#include "setup/native_build/configure_args.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;
using verdax::setup::BuildTools;
using verdax::setup::gameConfigureArgs;

namespace {

class ConfigureArgs : public verdax::testing::ScratchFolder {
protected:
    // The arguments every configuration starts with.
    std::vector<std::string> common(const fs::path& release) const {
        // The source is the release's app folder, and the parallel-gs path derives from it:
        // release /r gives -S /r/app and /r/app/deps/parallel-gs.
        const std::string app = verdax::setup::slashText(release) + "/app";
        return {"-S",
                app,
                "-B",
                verdax::setup::slashText(root() / "build"),
                "-G",
                "Ninja",
                "-DCMAKE_BUILD_TYPE=Release",
                "-DVERDAX_BUILD_GAME=ON",
                "-DVERDAX_BUILD_TESTS=OFF",
                "-DPLX_ENABLE_SCCACHE=OFF",
                "-DPLX_ENABLE_AGRESSIVE_LOGS=OFF",
                "-DPLX_ENABLE_VULKAN_GS=ON",
                "-DPLX_PARALLEL_GS_SOURCE_DIR=" + app + "/deps/parallel-gs"};
    }

    // Takes the list by value so that the common list can be extended and returned without a
    // separate copy.
    static std::vector<std::string> plus(std::vector<std::string> list, const std::vector<std::string>& more) {
        list.insert(list.end(), more.begin(), more.end());
        return list;
    }
};

}  // namespace

// Without the release's compiler (a development tree), the system's clang is named directly.
TEST_F(ConfigureArgs, WithoutTheReleaseCompilerNamesClangDirectly) {
    // An empty BuildTools and an empty generated folder leave out the recomp root, the make
    // program and any toolchain file.
    const fs::path release = root() / "release";
    BuildTools tools;
    EXPECT_EQ(
        gameConfigureArgs(release, root() / "build", tools, {}),
        plus(common(release), {"-DCMAKE_C_COMPILER=clang", "-DCMAKE_CXX_COMPILER=clang++", "-DCMAKE_LINKER_TYPE=LLD"}));
}

TEST_F(ConfigureArgs, PackagedLinuxReleaseInOrder) {
    const fs::path release = root() / "release";
    const std::string deps = verdax::setup::slashText(release) + "/app/deps/";
    // Only dependency folders that exist get a FETCHCONTENT source argument; with both imgui and
    // raylib present, downloads are turned off as well.
    for (const char* name : {"imgui-src", "raylib-src"}) fs::create_directories(release / "app" / "deps" / name);
    BuildTools tools;
    tools.cmake = release / "tools/cmake/bin/cmake";
    tools.ninja = release / "tools/ninja";
    tools.clang = release / "tools/clang";
    tools.ffmpeg = release / "tools/ffmpeg";
    // A non-empty generated folder adds VERDAX_RECOMP_ROOT directly after the common arguments.
    const fs::path generated = root() / "data" / "recomp";
    EXPECT_EQ(
        gameConfigureArgs(release, root() / "build", tools, generated),
        plus(common(release),
             {"-DVERDAX_RECOMP_ROOT=" + verdax::setup::slashText(generated), "-DCMAKE_MAKE_PROGRAM=" + verdax::setup::slashText(release) + "/tools/ninja",
              "-DCMAKE_TOOLCHAIN_FILE=" + verdax::setup::slashText(release) + "/tools/linux/clang.cmake",
              "-DVERDAX_LINUX_TOOLCHAIN_ROOT=" + verdax::setup::slashText(release) + "/tools/clang",
              "-DPLX_FFMPEG_ROOT=" + verdax::setup::slashText(release) + "/tools/ffmpeg",
              "-DFETCHCONTENT_SOURCE_DIR_IMGUI=" + deps + "imgui-src",
              "-DFETCHCONTENT_SOURCE_DIR_RAYLIB=" + deps + "raylib-src", "-DFETCHCONTENT_FULLY_DISCONNECTED=ON"}));
}

// The Windows compiler wins over a Linux one; without raylib's sources CMake may still download.
TEST_F(ConfigureArgs, WindowsReleaseInOrder) {
    const fs::path release = root() / "release";
    const std::string deps = verdax::setup::slashText(release) + "/app/deps/";
    fs::create_directories(release / "app" / "deps" / "rlimgui-src");
    BuildTools tools;
    tools.llvmMingw = release / "tools/llvm-mingw";
    tools.clang = release / "tools/clang";
    // The zip goes in as a prebuilt URL instead of an FFmpeg root, and no make program appears
    // because ninja is unset.
    tools.ffmpegZip = release / "tools/ffmpeg.zip";
    EXPECT_EQ(gameConfigureArgs(release, root() / "build", tools, {}),
              plus(common(release),
                   {"-DCMAKE_TOOLCHAIN_FILE=" + verdax::setup::slashText(release) + "/tools/windows/llvm-mingw.cmake",
                    "-DLLVM_MINGW_ROOT=" + verdax::setup::slashText(release) + "/tools/llvm-mingw",
                    "-DPLX_FFMPEG_PREBUILT_URL=" + verdax::setup::slashText(release) + "/tools/ffmpeg.zip",
                    "-DFETCHCONTENT_SOURCE_DIR_RLIMGUI=" + deps + "rlimgui-src"}));
}

// Every path goes in forward-slash form. On Windows a backslash is a separator and becomes "/"; here it
// is a character of the folder's name, which CMake takes literally, so it must reach CMake unchanged.
TEST_F(ConfigureArgs, PathsUseForwardSlashes) {
    const fs::path release = root() / "re\\lease";
    const std::vector<std::string> args = gameConfigureArgs(release, root() / "build", BuildTools{}, root() / "gen\\code");
#ifdef _WIN32
    for (const std::string& arg : args) EXPECT_EQ(arg.find('\\'), std::string::npos) << arg;
#else
    // args[1] is the -S value; here the backslash stays part of the folder name.
    EXPECT_EQ(args[1], verdax::setup::slashText(release / "app"));
    EXPECT_NE(std::find(args.begin(), args.end(), "-DVERDAX_RECOMP_ROOT=" + verdax::setup::slashText(root() / "gen\\code")), args.end());
#endif
}
