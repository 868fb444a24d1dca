/*
 * Checks that prepareBuildRoot stages a release folder as a "builder" folder inside the data
 * folder. The fixture builds a small release in a scratch folder, with app sources, a recomp
 * folder, an external tree, a tool with a relative symlink and a two-line BUILD_ID. Each test then
 * calls prepareBuildRoot, either directly with its own progress callback or through prepare, which
 * passes none. The tests check the first copy, that a repeat run leaves every entry's time and
 * inode alone, that later edits and removals in the release carry over, and that a failed or
 * cancelled run writes no BUILD_ID into the builder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <map>

#include "setup/layout/build_root.h"
#include "setup/layout/layout.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;
using verdax::setup::prepareBuildRoot;

namespace {

class PrepareBuildRoot : public verdax::testing::ScratchFolder {
protected:
    // The release and the data folder are siblings under the scratch root, so the builder below
    // data never lies inside the copied tree.
    fs::path release() const { return root() / "release"; }
    fs::path data() const { return root() / "data"; }

    void SetUp() override {
        ScratchFolder::SetUp();
        // The app CMakeLists.txt and the recomp folder are what findRoot looks for, which the
        // first test checks on the staged copy.
        write(release() / "app" / "CMakeLists.txt", "project(verdax)\n");
        write(release() / "app" / "src" / "main.cc", "int main() {}\n");
        write(release() / "recomp" / "verdax.toml", "[main]\n");
        write(release() / "external" / "Kelvane" / "README", "recompiler\n");
        write(release() / "tools" / "kel_vane", "#!/bin/sh\n");
        // The link target is relative, so a copy that keeps it as written still points at the
        // sibling tool inside the builder.
        fs::create_symlink("kel_vane", release() / "tools" / "kel_vane-link");
        // Two lines, so the test can tell a whole-file copy from one that keeps only the first
        // line.
        write(release() / "BUILD_ID", "demo-1\nsecond line\n");
    }

    bool prepare(std::string& error, fs::path& buildRoot) {
        // The nullptr progress callback means these runs report no progress and cannot be
        // cancelled through it.
        return prepareBuildRoot(release(), data(), buildRoot, error, nullptr);
    }

    // Modification time and inode of every entry below the builder: anything rewritten changes one.
    std::map<std::string, std::pair<long, long>> fingerprints() {
        std::map<std::string, std::pair<long, long>> result;
        for (const auto& entry : fs::recursive_directory_iterator(data() / "builder")) {
            struct stat info;
            ::lstat(entry.path().c_str(), &info);
            result[entry.path().string()] = {
                static_cast<long>(info.st_mtim.tv_sec * 1000000000L + info.st_mtim.tv_nsec),
                static_cast<long>(info.st_ino)};
        }
        return result;
    }
};

}  // namespace

TEST_F(PrepareBuildRoot, StagesTheReleaseInTheDataFolder) {
    std::string error;
    fs::path buildRoot;
    std::uint64_t calls = 0;
    // Returning true from the callback lets the copy go on; a false return cancels it, as the last
    // test shows.
    ASSERT_TRUE(prepareBuildRoot(release(), data(), buildRoot, error, [&](std::uint64_t, std::uint64_t) {
        ++calls;
        return true;
    })) << error;
    EXPECT_EQ(buildRoot, data() / "builder");
    EXPECT_EQ(read(buildRoot / "app" / "src" / "main.cc"), "int main() {}\n");
    EXPECT_EQ(read(buildRoot / "recomp" / "verdax.toml"), "[main]\n");
    EXPECT_EQ(read(buildRoot / "external" / "Kelvane" / "README"), "recompiler\n");
    EXPECT_EQ(fs::read_symlink(buildRoot / "tools" / "kel_vane-link"), "kel_vane");
    EXPECT_EQ(read(buildRoot / "BUILD_ID"), "demo-1\nsecond line\n");
    EXPECT_TRUE(fs::exists(release() / "app" / "CMakeLists.txt")) << "the release is copied, never moved";
    // This small release must produce at least five progress reports.
    EXPECT_GT(calls, 4u);
    // The staged copy is a release folder of its own.
    EXPECT_EQ(verdax::setup::findRoot(buildRoot / "app"), buildRoot);
}

TEST_F(PrepareBuildRoot, SecondRunRewritesNothing) {
    std::string error;
    fs::path buildRoot;
    ASSERT_TRUE(prepare(error, buildRoot)) << error;
    // Old times make any rewrite visible even on a file system with coarse timestamps.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    // is_regular_file follows links, so the is_symlink check keeps the link from being counted as
    // a file of its own.
    for (const auto& entry : fs::recursive_directory_iterator(buildRoot))
        if (entry.is_regular_file() && !entry.is_symlink()) fs::last_write_time(entry.path(), old);
    const auto before = fingerprints();
    ASSERT_TRUE(prepare(error, buildRoot)) << error;
    // Equal maps mean nothing was rewritten or replaced: a rewrite would move a time off the
    // day-old value, and a replacement would change an inode.
    EXPECT_EQ(fingerprints(), before);
}

TEST_F(PrepareBuildRoot, FollowsReleaseChanges) {
    std::string error;
    fs::path buildRoot;
    ASSERT_TRUE(prepare(error, buildRoot)) << error;
    write(release() / "app" / "src" / "main.cc", "int main() { return 0; }\n");
    fs::remove(release() / "recomp" / "verdax.toml");
    write(release() / "BUILD_ID", "demo-2\n");
    // Release files may be read-only; the builder copy must stay replaceable.
    fs::permissions(release() / "tools" / "kel_vane", fs::perms::owner_read);
    ASSERT_TRUE(prepare(error, buildRoot)) << error;
    // Write access is given back only to edit the tool, and then taken away again, so the next run
    // copies from a read-only source over a builder copy that already exists.
    fs::permissions(release() / "tools" / "kel_vane", fs::perms::owner_read | fs::perms::owner_write);
    write(release() / "tools" / "kel_vane", "#!/bin/sh\nexit 0\n");
    fs::permissions(release() / "tools" / "kel_vane", fs::perms::owner_read);
    ASSERT_TRUE(prepare(error, buildRoot)) << error;

    EXPECT_EQ(read(buildRoot / "app" / "src" / "main.cc"), "int main() { return 0; }\n");
    EXPECT_FALSE(fs::exists(buildRoot / "recomp" / "verdax.toml"));
    EXPECT_EQ(read(buildRoot / "tools" / "kel_vane"), "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(read(buildRoot / "BUILD_ID"), "demo-2\n");

    fs::remove(release() / "BUILD_ID");
    ASSERT_TRUE(prepare(error, buildRoot)) << error;
    // Once the release has no BUILD_ID, reading the builder's BUILD_ID gives empty text.
    EXPECT_EQ(read(buildRoot / "BUILD_ID"), "");
}

TEST_F(PrepareBuildRoot, FailuresStopBeforeTheIdentifier) {
    // Without the tools folder, preparation fails with an error that names that source folder.
    fs::remove_all(release() / "tools");
    std::string error;
    fs::path buildRoot;
    EXPECT_FALSE(prepare(error, buildRoot));
    EXPECT_EQ(error, "source folder is missing: " + (release() / "tools").string());
    EXPECT_FALSE(fs::exists(data() / "builder" / "BUILD_ID"));

    // With tools back, a callback that returns false makes the run fail with the error
    // "cancelled".
    write(release() / "tools" / "kel_vane", "x");
    error.clear();
    EXPECT_FALSE(
        prepareBuildRoot(release(), data(), buildRoot, error, [](std::uint64_t, std::uint64_t) { return false; }));
    EXPECT_EQ(error, "cancelled");
    EXPECT_FALSE(fs::exists(data() / "builder" / "BUILD_ID"));
}
