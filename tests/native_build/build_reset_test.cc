/*
 * Checks two parts of the native build setup against a scratch folder. resetBuildIfMoved reads the
 * last CMAKE_HOME_DIRECTORY:INTERNAL line of a build folder's CMakeCache.txt. When that line names
 * another source folder, after trailing slashes, dot components, spaces and carriage returns are
 * set aside, it removes the cache and CMakeFiles, keeps built objects, and returns true.
 * toolchainIdentity turns the selected compiler folder and its toolchain file into digest text.
 * That text follows their contents and tree but not where the release lies, and unreadable or
 * missing pieces are reported through the error string.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "setup/files/utf8_path.h"
#include "setup/cache/cache_key.h"
#include "setup/native_build/build_reset.h"
#include "setup/native_build/toolchain_identity.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;
using verdax::setup::BuildTools;
using verdax::setup::resetBuildIfMoved;
using verdax::setup::toolchainIdentity;

namespace {

class BuildReset : public verdax::testing::ScratchFolder {
protected:
    // Lays out a configured build folder: the cache under test, one CMakeFiles entry and one
    // object file, so each case can check which of them a reset removes.
    void configured(const std::string& cache) {
        write(root() / "build" / "CMakeCache.txt", cache);
        write(root() / "build" / "CMakeFiles" / "3.25.1" / "CMakeCCompiler.cmake", "set(x)\n");
        write(root() / "build" / "objects" / "a.o", "object");
    }
    // The cache's presence shows that the configuration survived; the cases expect it gone exactly
    // when a reset is reported.
    bool configurationKept() const { return fs::exists(root() / "build" / "CMakeCache.txt"); }
};

#ifdef _WIN32
// Whether the platform takes names that differ only in letter case as one name; the letter-case
// case expects a reset only where it does not.
constexpr bool kNamesIgnoreCase = true;
#else
constexpr bool kNamesIgnoreCase = false;
#endif

// One cache text and whether resetBuildIfMoved should reset for it; name labels the failure
// output.
struct MoveCase {
    const char* name;
    std::string cache;  // {} stands for the source folder as the test gives it
    bool reset;
};

}  // namespace

TEST_F(BuildReset, ComparesTheRecordedSourceFolder) {
    // Built from the scratch root, so it is an absolute path of this platform; lower is the same
    // path in lower case for the letter-case case.
    const std::string source = (root() / "Release" / "app").string();
    std::string lower = source;
    // The cast to unsigned char keeps bytes above 127 in the range std::tolower accepts, since a
    // negative char would be undefined behaviour.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string entry = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    // Only a line that begins with the INTERNAL entry counts, and the last such line decides: the
    // two last-entry cases differ only in order and give opposite results. A PATH entry, an empty
    // value or a commented line leaves the build alone.
    const MoveCase cases[] = {
        {"same folder", "# This is the CMakeCache file.\n" + entry + source + "\nCMAKE_X:BOOL=ON\n", false},
        // Windows ignores letter case in names; here a folder renamed by its case alone is another
        // folder, which CMake refuses to configure into an old cache.
        {"letter case differs", entry + lower + "\n", !kNamesIgnoreCase},
        {"trailing slashes", entry + source + "//\n", false},
        {"dot components", entry + (root() / "Release" / "." / "x" / ".." / "app").string() + "\n", false},
        {"carriage return and spaces", entry + source + " \r \r\n", false},
        {"another folder", entry + (root() / "moved" / "app").string() + "\n", true},
        {"the last entry counts", entry + source + "\n" + entry + "/elsewhere/app\n", true},
        {"the last entry counts, back again", entry + "/elsewhere/app\n" + entry + source + "\n", false},
        {"no entry", "CMAKE_HOME_DIRECTORY:PATH=/elsewhere\n", false},
        {"empty entry", entry + "  \r\n", false},
        {"entry not at the start of a line", "# " + entry + "/elsewhere/app\n", false},
    };
    // configured lays the folder out again before each case, so a reset in one case does not carry
    // into the next.
    for (const MoveCase& c : cases) {
        configured(c.cache);
        EXPECT_EQ(resetBuildIfMoved(root() / "build", source), c.reset) << c.name;
        EXPECT_EQ(configurationKept(), !c.reset) << c.name;
        EXPECT_EQ(fs::exists(root() / "build" / "CMakeFiles"), !c.reset) << c.name;
        // Objects survive every case, reset or not: only configuration state is removed.
        EXPECT_TRUE(fs::exists(root() / "build" / "objects" / "a.o")) << c.name;
    }
}

// A build folder with CMakeFiles but no cache, and a build folder that does not exist, both give
// false, and CMakeFiles stays.
TEST_F(BuildReset, NoCacheNoReset) {
    fs::create_directories(root() / "build" / "CMakeFiles");
    EXPECT_FALSE(resetBuildIfMoved(root() / "build", root() / "app"));
    EXPECT_TRUE(fs::exists(root() / "build" / "CMakeFiles"));
    EXPECT_FALSE(resetBuildIfMoved(root() / "missing", root() / "app"));
}

namespace {

class ToolchainIdentity : public verdax::testing::ScratchFolder {
protected:
    // Lays out both a Linux clang folder and a Windows llvm-mingw folder, each with its toolchain
    // file; only clang is selected here, so a test picks llvm-mingw by setting it.
    void SetUp() override {
        ScratchFolder::SetUp();
        write(root() / "tools" / "clang" / "bin" / "clang", "clang 14\n");
        write(root() / "tools" / "clang" / "lib" / "libclang.so", "library\n");
        write(root() / "tools" / "linux" / "clang.cmake", "set(CMAKE_C_COMPILER clang)\n");
        write(root() / "tools" / "windows" / "llvm-mingw.cmake", "set(CMAKE_C_COMPILER clang)\n");
        write(root() / "tools" / "llvm-mingw" / "bin" / "clang.exe", "clang 14\n");
        tools.clang = root() / "tools" / "clang";
    }

    // Each call must succeed with digest text and an empty error, so the tests compare only the
    // returned identities.
    std::string identity() {
        std::string error;
        std::string id = toolchainIdentity(root(), tools, error);
        EXPECT_EQ(error, "");
        EXPECT_TRUE(verdax::setup::detail::isDigestText(id)) << id;
        return id;
    }

    BuildTools tools;
};

}  // namespace

// With neither compiler set the identity is empty and no error is set, so an empty identity alone
// does not mean failure.
TEST_F(ToolchainIdentity, NoReleaseCompilerNoIdentity) {
    std::string error;
    EXPECT_EQ(toolchainIdentity(root(), BuildTools{}, error), "");
    EXPECT_EQ(error, "");
}

// The whole compiler folder counts, with the toolchain file that points CMake at it, and nothing
// outside them.
TEST_F(ToolchainIdentity, FollowsTheCompilerFolderAndItsToolchainFile) {
    const std::string first = identity();
    EXPECT_EQ(identity(), first);

    // The other platform's toolchain file and tools outside the compiler folder, such as cmake,
    // leave the identity unchanged.
    write(root() / "tools" / "windows" / "llvm-mingw.cmake", "changed\n");
    write(root() / "tools" / "cmake" / "bin" / "cmake", "another cmake\n");
    EXPECT_EQ(identity(), first);

    write(root() / "tools" / "clang" / "lib" / "libclang.so", "library, rebuilt\n");
    const std::string contents = identity();
    EXPECT_NE(contents, first);

    // Adding an empty folder changes the identity, so the tree's layout counts and not only file
    // contents.
    fs::create_directories(root() / "tools" / "clang" / "share");
    const std::string folder = identity();
    EXPECT_NE(folder, contents);

    write(root() / "tools" / "linux" / "clang.cmake", "set(CMAKE_C_COMPILER clang-14)\n");
    EXPECT_NE(identity(), folder);
}

TEST_F(ToolchainIdentity, WindowsCompilerWithItsToolchainFile) {
    tools.llvmMingw = root() / "tools" / "llvm-mingw";
    const std::string first = identity();
    // With llvmMingw set, the clang folder stops counting even though it is still set.
    write(root() / "tools" / "clang" / "bin" / "clang", "not the compiler in use\n");
    EXPECT_EQ(identity(), first);
    write(root() / "tools" / "windows" / "llvm-mingw.cmake", "changed\n");
    EXPECT_NE(identity(), first);
}

// The same files in another release folder are the same compiler.
TEST_F(ToolchainIdentity, DoesNotDependOnWhereTheReleaseLies) {
    // Moving the whole tools folder under another release root and pointing clang there keeps the
    // identity, so absolute locations do not enter it.
    const std::string here = identity();
    fs::rename(root() / "tools", root() / "moved");
    fs::create_directories(root() / "elsewhere");
    fs::rename(root() / "moved", root() / "elsewhere" / "tools");
    std::string error;
    tools.clang = root() / "elsewhere" / "tools" / "clang";
    EXPECT_EQ(toolchainIdentity(root() / "elsewhere", tools, error), here);
    EXPECT_EQ(error, "");
}

// A missing toolchain file and a missing compiler folder each give an empty identity with an error
// that names the path in slash form.
TEST_F(ToolchainIdentity, MissingPiecesAreErrors) {
    std::string error;
    fs::remove(root() / "tools" / "linux" / "clang.cmake");
    EXPECT_EQ(toolchainIdentity(root(), tools, error), "");
    EXPECT_EQ(error, "cannot read " + verdax::setup::slashText(root() / "tools" / "linux" / "clang.cmake"));

    // Cleared so that the check sees only the second call's message.
    error.clear();
    tools.clang = root() / "tools" / "no-clang";
    EXPECT_EQ(toolchainIdentity(root(), tools, error), "");
    EXPECT_EQ(error, "missing source/tool directory: " + verdax::setup::slashText(tools.clang));
}
