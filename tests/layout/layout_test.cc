/*
 * Checks findRoot and findLayout on small fake release trees made in a temporary folder. The
 * fixture's file and folder helpers create entries relative to root. release() makes the least a
 * root needs: app/CMakeLists.txt and a recomp folder. findRoot walks up from a start path to such
 * a root. findLayout fills a SetupLayout with the recompiler and tool paths for Linux or, when its
 * bool is true, for Windows, or returns false with an error that names a missing path. A BUILD_ID
 * file makes the tree a packaged release, which must bring its own bundled tools.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

#include "setup/layout/layout.h"
#include "tests/support/test_files.h"

namespace verdax::setup {
namespace {

namespace fs = std::filesystem;

struct LayoutTest : ::testing::Test {
    verdax::testing::TempFolder temp;
    // root is declared after temp, so temp already exists when root is set from it.
    fs::path root = temp.path();

    void file(const fs::path& relative) {
        fs::create_directories((root / relative).parent_path());
        // Only the file's existence matters, so each file holds a single "x".
        std::ofstream(root / relative) << "x";
    }
    void folder(const fs::path& relative) { fs::create_directories(root / relative); }
    void release() {
        file("app/CMakeLists.txt");
        folder("recomp");
    }
};

TEST_F(LayoutTest, FindRootWalksUpFromInsideARelease) {
    release();
    folder("app/build");
    // A start path with "." or ".." still yields the plain root, and starting at the root itself
    // returns it.
    EXPECT_EQ(findRoot(root / "app" / "build"), root);
    EXPECT_EQ(findRoot(root / "app" / "build" / "."), root);
    EXPECT_EQ(findRoot(root / "app" / ".." / "app" / "build"), root);
    EXPECT_EQ(findRoot(root), root);
}

TEST_F(LayoutTest, FindRootNeedsARecompFolder) {
    file("app/CMakeLists.txt");
    // A recomp that is a file and not a folder does not count, so the search finds no root and
    // returns an empty path.
    file("recomp");
    folder("app/build");
    EXPECT_EQ(findRoot(root / "app" / "build"), fs::path());
}

TEST_F(LayoutTest, FindRootOfARelativeStartIsAbsolute) {
    release();
    fs::path previous = fs::current_path();
    // The working folder is restored before the check, so a failure does not leave later tests
    // running inside the temp folder.
    fs::current_path(root / "app");
    fs::path found = findRoot(".");
    fs::current_path(previous);
    EXPECT_EQ(found, root);
}

TEST_F(LayoutTest, RecompilerPrefersThePackagedOne) {
    const fs::path development = root / "external/Kelvane/build/kelvanex/kel_vane";
    struct Case {
        bool packaged, developed;
        std::optional<fs::path> found;
    } cases[] = {
        {true, true, root / "tools" / "kel_vane"},
        {false, true, development},
        {false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty root, so no file from an earlier case is left over.
        fs::remove_all(root);
        release();
        if (c.packaged) file("tools/kel_vane");
        if (c.developed) file("external/Kelvane/build/kelvanex/kel_vane");
        SetupLayout layout;
        std::string error;
        bool found = findLayout(root, false, layout, error);
        ASSERT_EQ(found, c.found.has_value()) << error;
        if (found) {
            EXPECT_EQ(layout.recompiler, *c.found);
            EXPECT_EQ(layout.root, root);
        } else {
            // Even when nothing is found, the error names only the packaged path.
            EXPECT_EQ(error, "the recompiler is missing (" + (root / "tools" / "kel_vane").string() + ")");
        }
    }
}

TEST_F(LayoutTest, DevelopmentTreeUsesToolsOfTheSearchPath) {
    release();
    file("tools/kel_vane");
    SetupLayout layout;
    // The stale clang value shows that findLayout clears the fields it does not find rather than
    // keeping their old values.
    layout.tools.clang = "stale";
    std::string error;
    ASSERT_TRUE(findLayout(root, false, layout, error)) << error;
    // With no bundled cmake, the tool is the bare name "cmake", to be found on the search path,
    // while ninja stays empty.
    EXPECT_EQ(layout.tools.cmake, fs::path("cmake"));
    EXPECT_TRUE(layout.tools.ninja.empty());
    EXPECT_TRUE(layout.tools.clang.empty());
    EXPECT_TRUE(layout.tools.llvmMingw.empty());

    file("tools/cmake/bin/cmake");
    file("tools/ninja");
    // Without BUILD_ID the tree is a development tree, so finding bundled cmake and ninja switches
    // to them and the missing clang is no failure.
    ASSERT_TRUE(findLayout(root, false, layout, error)) << error;
    EXPECT_EQ(layout.tools.cmake, root / "tools/cmake/bin/cmake");
    EXPECT_EQ(layout.tools.ninja, root / "tools/ninja");
}

TEST_F(LayoutTest, PackagedLinuxReleaseNeedsEveryBundledTool) {
    const char* tools[] = {"tools/cmake/bin/cmake", "tools/ninja", "tools/clang/bin/clang", "tools/clang/bin/clang++",
                           "tools/ffmpeg/include/libavcodec/avcodec.h"};
    // Leaving out each tool in turn names exactly that one.
    for (std::size_t missing = 0; missing < std::size(tools); ++missing) {
        fs::remove_all(root);
        release();
        file("tools/kel_vane");
        // BUILD_ID makes the tree packaged, so every listed tool must then exist.
        file("BUILD_ID");
        for (std::size_t i = 0; i < std::size(tools); ++i)
            if (i != missing) file(tools[i]);
        SetupLayout layout;
        std::string error;
        EXPECT_FALSE(findLayout(root, false, layout, error));
        // make_preferred turns the slashes into the platform's separator, so the expected text
        // matches findLayout's path on either system.
        const fs::path path = root / fs::path(tools[missing]).make_preferred();
        EXPECT_EQ(error, "a bundled Linux build tool is missing (" + path.string() + ")");
    }
    for (const char* tool : tools) file(tool);
    file(tools[0]);
    SetupLayout layout;
    std::string error;
    ASSERT_TRUE(findLayout(root, false, layout, error)) << error;
    // clang and ffmpeg are recorded as their top folders, not as the binaries or the header that
    // were checked.
    EXPECT_EQ(layout.tools.clang, root / "tools" / "clang");
    EXPECT_EQ(layout.tools.ffmpeg, root / "tools" / "ffmpeg");
}

TEST_F(LayoutTest, WindowsToolNamesAndToolchain) {
    release();
    file("tools/kel_vane");
    SetupLayout layout;
    std::string error;
    // The Linux name does not count for Windows.
    EXPECT_FALSE(findLayout(root, true, layout, error));
    EXPECT_EQ(error, "the recompiler is missing (" + (root / "tools" / "kel_vane.exe").string() + ")");

    file("tools/kel_vane.exe");
    // llvm-mingw made as a file is rejected; it must be a folder, which it becomes a few lines
    // below.
    file("tools/llvm-mingw");
    EXPECT_FALSE(findLayout(root, true, layout, error));
    EXPECT_EQ(error, "the bundled compiler is missing (" + (root / "tools" / "llvm-mingw").string() + ")");

    fs::remove(root / "tools/llvm-mingw");
    folder("tools/llvm-mingw");
    file("tools/cmake/bin/cmake.exe");
    file("tools/ninja.exe");
    file("BUILD_ID");  // a packaged Windows release needs no Linux tools
    ASSERT_TRUE(findLayout(root, true, layout, error)) << error;
    EXPECT_EQ(layout.recompiler, root / "tools/kel_vane.exe");
    EXPECT_EQ(layout.tools.cmake, root / "tools/cmake/bin/cmake.exe");
    EXPECT_EQ(layout.tools.ninja, root / "tools/ninja.exe");
    EXPECT_EQ(layout.tools.llvmMingw, root / "tools/llvm-mingw");
    // On Windows a missing ffmpeg.zip is no failure and only leaves the field empty, and clang is
    // not looked up at all.
    EXPECT_TRUE(layout.tools.ffmpegZip.empty());
    EXPECT_TRUE(layout.tools.clang.empty());

    file("tools/ffmpeg.zip");
    ASSERT_TRUE(findLayout(root, true, layout, error)) << error;
    EXPECT_EQ(layout.tools.ffmpegZip, root / "tools/ffmpeg.zip");
}

}  // namespace
}  // namespace verdax::setup
