// The Linux program's entry, run as a user runs it: in a scratch folder, through env(1) with a clean environment.
// (The Windows program's entry runs are in tests/windows/non_ascii_test.cc.)
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/test_files.h"

namespace verdax::setup {
namespace {

namespace fs = std::filesystem;

// Runs the built program in a scratch folder with a clean environment.
struct EntryTest : ::testing::Test {
    verdax::testing::TempFolder temp;
    fs::path base = temp.path();
    std::string out, err;

    void SetUp() override { fs::create_directories(base / "home"); }

    void file(const fs::path& relative, const std::string& content = "x") {
        fs::create_directories((base / relative).parent_path());
        std::ofstream(base / relative) << content;
    }
    void release(const fs::path& folder) {
        file(folder / "app/CMakeLists.txt");
        fs::create_directories(base / folder / "recomp");
        file(folder / "tools/kel_vane");
    }

    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // `env` holds extra NAME=value words for env(1); every argument is a plain word.
    int run(const std::string& arguments, const std::string& env = "HOME=" + std::string()) {
        const std::string program = std::string(VERDAX_BUILD_DIR) + "/verdax_setup";
        const std::string command = "cd '" + base.string() + "' && env -i PATH=/usr/bin:/bin " + env + " '" + program +
            "' " + arguments + " >out.txt 2>err.txt";
        int status = std::system(command.c_str());
        out = read(base / "out.txt");
        err = read(base / "err.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(EntryTest, CheckReadyInADevelopmentTree) {
    release("rel");
    EXPECT_EQ(run("--check-ready --root rel"), 3);
    EXPECT_EQ(out, "setup required\n");
    // An empty first line of BUILD_ID is a development tree too.
    file("rel/BUILD_ID", "\nsecond\n");
    EXPECT_EQ(run("--check-ready --root rel"), 3);
    EXPECT_EQ(out, "setup required\n");
}

TEST_F(EntryTest, ConsoleWithoutAnImagePrintsUsage) {
    release("rel");
    const std::string usage =
        "usage: verdax_setup --iso <VERDAX.iso> [--verd-iso <VERD.iso>] [--root <dir>] --no-window\n";
    EXPECT_EQ(run("--no-window --root rel"), 2);
    EXPECT_EQ(err, usage);
    EXPECT_EQ(out, "");
    // A trailing option without its value is ignored.
    EXPECT_EQ(run("--root rel --no-window --iso"), 2);
    EXPECT_EQ(err, usage);
}

TEST_F(EntryTest, ProblemsBeforeTheRunArePrinted) {
    fs::create_directories(base / "empty");
    EXPECT_EQ(run("--no-window --root empty --iso x.iso"), 2);
    EXPECT_EQ(err, "verdax_setup: the recompiler is missing (empty/tools/kel_vane)\n");

    release("rel");
    file("rel/BUILD_ID", "demo-1\r\n");
    file("rel/tools/cmake/bin/cmake");
    file("rel/tools/ninja");
    file("rel/tools/clang/bin/clang");
    file("rel/tools/clang/bin/clang++");
    file("rel/tools/ffmpeg/include/libavcodec/avcodec.h");
    EXPECT_EQ(run("--no-window --root rel --iso x.iso", ""), 2);
    EXPECT_EQ(err, "verdax_setup: no player data folder (LOCALAPPDATA / HOME not set)\n");
}

TEST_F(EntryTest, NoReleaseFolderFound) {
    EXPECT_EQ(run("--no-window --iso x.iso"), 2);
    EXPECT_EQ(err, "verdax_setup: cannot find the project folder (app/ and recomp/) next to this program\n");
}

TEST_F(EntryTest, ReleaseFolderIsFoundFromTheCurrentFolder) {
    release(".");
    EXPECT_EQ(run("--no-window --iso VERDAX.iso"), 1);
    EXPECT_EQ(out.rfind("[1/5] Check the disc\n        0 %  \nfailed: Check the disc: ", 0), 0u) << out;
    const std::string logs = "(logs: " + base.string() + "/logs/setup)\n";
    EXPECT_EQ(out.substr(out.size() - std::min(out.size(), logs.size())), logs);
    EXPECT_TRUE(fs::exists(base / "logs/setup/setup.log"));
    EXPECT_TRUE(fs::exists(base / "setup.lock"));
}

TEST_F(EntryTest, WindowStartFallsBackToTheConsole) {
    release("rel");
    // Without a display (the environment is empty) the window cannot open: one line says why.
    EXPECT_EQ(run("--root rel"), 2);
    const std::string usage =
        "usage: verdax_setup --iso <VERDAX.iso> [--verd-iso <VERD.iso>] [--root <dir>] --no-window\n";
    ASSERT_GT(err.size(), usage.size()) << err;
    const std::string said = err.substr(0, err.size() - usage.size());
    EXPECT_EQ(err.substr(said.size()), usage);
    EXPECT_EQ(said.rfind("verdax_setup: ", 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("; running the console setup\n"), std::string::npos) << said;
}

}  // namespace
}  // namespace verdax::setup
