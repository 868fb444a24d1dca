// The entry's readiness test, as a player meets it: with a complete build of an unchanged release,
// `--check-ready` says "ready" and a plain start launches the game at once; `--rebuild` never counts
// as ready, and neither does a release changed after the build.
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "setup/disc/disc.h"
#include "setup/layout/data_folder.h"
#include "setup/cache/package_identity.h"
#include "tests/support/packaged_release.h"
#include "tests/support/test_files.h"

using namespace verdax::setup;
using verdax::testing::TempFolder;
using verdax::testing::writeFile;
namespace fs = std::filesystem;

namespace {

const std::string kBuildId = "verdax-demo-1";

class CompleteBuild : public ::testing::Test {
protected:
    void SetUp() override {
        verdax::testing::writePackagedRelease(root(), kBuildId);

        // The expansion disc installed: every file with its size (content does not matter here).
        const DiscSpec& disc = supportedDiscs[0];
        for (const DiscFile& file : discFiles(disc)) {
            fs::path path = discFolder(DataFolder{data()}.games(), disc) / file.path;
            writeFile(path, "");
            fs::resize_file(path, file.size);
        }
        std::string error;
        ASSERT_TRUE(writeInstallMarker(DataFolder{data()}.games(), disc, error)) << error;

        // The game records that it started, in its working folder (the data folder).
        writeFile(data() / "build/verdax", "#!/bin/sh\necho started > game-started\n");
        fs::permissions(data() / "build/verdax", fs::perms::owner_all);
        std::string identity = packageIdentity(root(), error);
        ASSERT_EQ(identity.size(), 64u) << error;
        writeFile(data() / "build/ready.record", identity + "\n");
        writeFile(data() / "build/built-from.txt", kBuildId + "\n");
    }

    fs::path root() const { return dir / "release"; }
    fs::path data() const { return dir / "data"; }

    int setup(const std::string& arguments) {
        std::string command = "VERDAX_DATA_DIR='" + data().string() + "' " + VERDAX_BUILD_DIR +
            "/verdax_setup --root '" + root().string() + "' " + arguments + " > '" + (dir / "out").string() +
            "' 2>&1 < /dev/null";
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string output() const { return verdax::testing::readFile(dir / "out"); }

    bool gameStarted() const {
        for (int i = 0; i < 100 && !fs::exists(data() / "game-started"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return fs::exists(data() / "game-started");
    }

    TempFolder dir;
};

}  // namespace

TEST_F(CompleteBuild, IsReadyAndStartsTheGameAtOnce) {
    EXPECT_EQ(setup("--check-ready"), 0);
    EXPECT_EQ(output(), "ready\n");
    EXPECT_EQ(setup(""), 0) << output();
    EXPECT_TRUE(gameStarted());
}

TEST_F(CompleteBuild, RebuildOrAChangedReleaseIsNotReady) {
    EXPECT_EQ(setup("--check-ready --rebuild"), 3);
    EXPECT_EQ(output(), "setup required\n");
    writeFile(root() / "app/CMakeLists.txt", "changed after the build");
    EXPECT_EQ(setup("--check-ready"), 3);
    EXPECT_EQ(output(), "setup required\n");
    EXPECT_FALSE(fs::exists(data() / "game-started"));
}
