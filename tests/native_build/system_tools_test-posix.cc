// The real CMake and Ninja of the system on a tiny game project: the arguments, the status lines and
// CMake's own cache entries are theirs, not ours.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "setup/native_build/build_game.h"
#include "tests/native_build/native_build_fixture.h"

namespace fs = std::filesystem;
using verdax::setup::BuildProgress;

namespace {

fs::path onSearchPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

class SystemTools : public verdax::testing::NativeBuildTest {
protected:
    void SetUp() override {
        NativeBuildTest::SetUp();
        for (const char* tool : {"cmake", "ninja", "clang", "clang++", "ld.lld"})
            ASSERT_FALSE(onSearchPath(tool).empty()) << tool << " is not on the search path";
        write(release / "app" / "CMakeLists.txt",
              "cmake_minimum_required(VERSION 3.20)\nproject(verdax_tiny C CXX)\n"
              "add_executable(verdax main.cpp helper.c)\n");
        write(release / "app" / "main.cpp", "extern \"C\" int helper(void);\nint main() { return helper(); }\n");
        write(release / "app" / "helper.c", "int helper(void) { return 0; }\n");
        tools = {};
        tools.ninja = onSearchPath("ninja");
    }

    // The release's compiler as the demo release packs it: wrappers of the system's clang.
    void useReleaseCompiler() {
        for (const char* name : {"clang", "clang++"}) {
            const fs::path wrapper = release / "tools" / "clang" / "bin" / name;
            write(wrapper, "#!/bin/sh\nexec " + onSearchPath(name).string() + " \"$@\"\n");
            fs::permissions(wrapper, fs::perms::owner_all);
        }
        fs::copy_file(VERDAX_SOURCE_DIR "/demo/tools/linux/clang.cmake", release / "tools" / "linux" / "clang.cmake",
                      fs::copy_options::overwrite_existing);
        tools.clang = release / "tools" / "clang";
    }

    // The compiler CMake detected for a language, from the file it writes for later runs.
    std::string detectedCompiler(const std::string& language) const {
        const std::string key = "set(CMAKE_" + language + "_COMPILER \"";
        for (const auto& entry : fs::directory_iterator(buildDir / "CMakeFiles")) {
            const fs::path file = entry.path() / ("CMake" + language + "Compiler.cmake");
            if (!fs::exists(file)) continue;
            const std::string text = read(file);
            const std::size_t at = text.find(key);
            if (at == std::string::npos) return "";
            const std::size_t start = at + key.size();
            return text.substr(start, text.find('"', start) - start);
        }
        return "";
    }

    // The linker's own note in the executable's comment section ("Linker: ...").
    static std::string linker(const fs::path& executable) {
        const std::string bytes = read(executable);
        const std::size_t at = bytes.find("Linker: ");
        if (at == std::string::npos) return "";
        return bytes.substr(at, bytes.find('\0', at) - at);
    }

    std::string cacheEntry(const std::string& key) const {
        std::istringstream cache(read(buildDir / "CMakeCache.txt"));
        for (std::string line; std::getline(cache, line);)
            if (line.starts_with(key + ":")) return line.substr(line.find('=') + 1);
        return "";
    }
};

}  // namespace

TEST_F(SystemTools, BuildsWithTheSystemCompilerAndFollowsNinja) {
    ASSERT_TRUE(build()) << error << "\n" << read(logFile);
    EXPECT_EQ(game, buildDir / "verdax");
    EXPECT_EQ(::access(game.c_str(), X_OK), 0);
    EXPECT_FALSE(fs::exists(buildDir / "setup-toolchain.record"));
    EXPECT_EQ(cacheEntry("CMAKE_MAKE_PROGRAM"), tools.ninja.string());
    EXPECT_NE(cacheEntry("CMAKE_CXX_COMPILER").find("clang++"), std::string::npos);

    // Three edges: two compiles and the link, in Ninja's own words.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), (BuildProgress{3, 3, "link"}));
    EXPECT_NE(std::find(events.begin(), events.end(), BuildProgress{1, 3, "build"}), events.end());
    EXPECT_NE(read(logFile.parent_path() / "ninja-run-7.tsv").find("# ninja log v"), std::string::npos);

    // Nothing changed: nothing is compiled, only the game, removed before each build so that an earlier
    // build's game never passes for this one's, is linked again.
    ASSERT_TRUE(build()) << error;
    EXPECT_EQ(events.back(), (BuildProgress{1, 1, "link"}));
    EXPECT_EQ(::access(game.c_str(), X_OK), 0);
}

TEST_F(SystemTools, BuildsWithTheReleaseCompilerThroughItsToolchainFile) {
    useReleaseCompiler();
    ASSERT_TRUE(build()) << error << "\n" << read(logFile);
    EXPECT_EQ(detectedCompiler("CXX"), (tools.clang / "bin" / "clang++").string());
    EXPECT_EQ(detectedCompiler("C"), (tools.clang / "bin" / "clang").string());
    const std::string record = read(buildDir / "setup-toolchain.record");
    EXPECT_EQ(record.size(), 65u);
    EXPECT_NE(linker(game).find("LLD"), std::string::npos) << "linked by " << linker(game);

    // Another compiler in the release: CMake must detect it afresh instead of keeping the old one.
    write(release / "tools" / "clang" / "bin" / "clang++",
          "#!/bin/sh\n# a newer compiler\nexec " + onSearchPath("clang++").string() + " \"$@\"\n");
    ASSERT_TRUE(build()) << error << "\n" << read(logFile);
    EXPECT_NE(read(buildDir / "setup-toolchain.record"), record);
    EXPECT_NE(read(logFile).find("-- bundled compiler identity changed"), std::string::npos);
    EXPECT_NE(read(logFile).find("-- The CXX compiler identification is Clang"), std::string::npos);
}

// CMake refuses a build folder made from another source folder; the reset lets the moved release
// reuse it.
TEST_F(SystemTools, MovedReleaseResetsTheConfiguration) {
    ASSERT_TRUE(build()) << error << "\n" << read(logFile);
    const fs::path moved = root() / "Moved Release";
    fs::rename(release, moved);
    release = moved;
    ASSERT_TRUE(build()) << error << "\n" << read(logFile);
    EXPECT_EQ(
        read(logFile).rfind("-- the release moved to " + moved.string() + ": the build configuration was reset\n", 0),
        0u);
    EXPECT_EQ(cacheEntry("CMAKE_HOME_DIRECTORY"), (moved / "app").string());

    ASSERT_TRUE(build()) << error;
    EXPECT_EQ(read(logFile).find("the release moved"), std::string::npos);
}
