/*
 * Checks syncDirectory, which makes the destination folder mirror the source. It must reject a
 * missing source or the source itself, move a fresh tree into place or copy it when the source is
 * kept, and rewrite only changed files. It must also remove obsolete entries, mirror links and
 * execute bits, and report progress through a callback that can cancel. Each test builds its trees
 * in the scratch folder and checks the destination and the recorded calls.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <chrono>
#include <utility>
#include <vector>

#include "setup/files/sync_directory.h"
#include "tests/support/scratch_folder.h"
#ifndef _WIN32
#include "tests/support/unprivileged.h"
#endif

namespace fs = std::filesystem;
using verdax::setup::syncDirectory;
using Calls = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

namespace {

class SyncDirectory : public verdax::testing::ScratchFolder {
protected:
    fs::path src() const { return root() / "src"; }
    fs::path dst() const { return root() / "dst"; }

    // Runs the sync from src to dst. When calls is given, each progress pair (done, total) is
    // recorded, and the callback always lets the run go on.
    bool sync(bool keepSource, std::string& error, Calls* calls = nullptr) {
        verdax::setup::SyncProgress progress;
        if (calls)
            progress = [calls](std::uint64_t done, std::uint64_t total) {
                calls->emplace_back(done, total);
                return true;
            };
        return syncDirectory(src(), dst(), error, keepSource, progress);
    }

    // Moves the modification time two days back, so any rewrite of the file shows as a newer time.
    static void age(const fs::path& file) {
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(48));
    }
};

}  // namespace

TEST_F(SyncDirectory, RejectsMissingSourceAndItself) {
    std::string error;
    EXPECT_FALSE(sync(true, error));
    EXPECT_EQ(error, "source folder is missing: " + src().string());

    write(src() / "file", "x");
    std::vector<fs::path> sameFolders{src()};
#ifndef _WIN32  // mingw-w64's std::filesystem makes no symbolic links
    fs::create_directory_symlink(src(), root() / "alias");
    sameFolders.push_back(root() / "alias");
#endif
    // A symbolic link to the source counts as the same folder too. With keepSource false, the
    // source's file must still be intact after the refusal.
    for (const fs::path& same : sameFolders) {
        error.clear();
        EXPECT_FALSE(syncDirectory(src(), same, error, false, nullptr));
        EXPECT_EQ(error, "cannot synchronize a folder with itself");
    }
    EXPECT_EQ(read(src() / "file"), "x");
}

TEST_F(SyncDirectory, MovesAFreshFolderIntoPlace) {
    write(src() / "a" / "one", "1");
    write(src() / "two", "2");
    std::string error;
    Calls calls;
    ASSERT_TRUE(syncDirectory(src(), root() / "deep" / "er" / "dst", error, false,
                              [&](std::uint64_t d, std::uint64_t t) {
                                  calls.emplace_back(d, t);
                                  return true;
                              }))
        << error;
    // With no destination, the source is renamed into place and the missing deep/er parents are
    // created. Progress goes straight from (0, 0) to (1, 1) rather than per file.
    EXPECT_FALSE(fs::exists(src()));
    EXPECT_EQ(read(root() / "deep" / "er" / "dst" / "a" / "one"), "1");
    EXPECT_EQ(calls, (Calls{{0, 0}, {1, 1}}));
}

TEST_F(SyncDirectory, KeepSourceCopiesInsteadOfMoving) {
    write(src() / "a" / "one", "1");
    fs::create_directories(src() / "empty");
    std::string error;
    Calls calls;
    ASSERT_TRUE(sync(true, error, &calls)) << error;
    EXPECT_EQ(read(src() / "a" / "one"), "1");
    EXPECT_EQ(read(dst() / "a" / "one"), "1");
    // Empty folders are copied as well.
    EXPECT_TRUE(fs::is_directory(dst() / "empty"));
    ASSERT_FALSE(calls.empty());
    // Progress starts at (0, 0) and ends with done equal to total, here one file.
    EXPECT_EQ(calls.front(), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
    EXPECT_EQ(calls.back(), (std::pair<std::uint64_t, std::uint64_t>{1, 1}));
}

TEST_F(SyncDirectory, TouchesOnlyWhatChanged) {
    // changed and its old copy share the same 11-byte size, so the size alone cannot reveal the
    // change.
    write(src() / "unchanged", "same bytes");
    write(src() / "changed", "new content");
    write(src() / "resized", "longer content than before");
    write(src() / "sub" / "added", "added");
    write(dst() / "unchanged", "same bytes");
    write(dst() / "changed", "old content");
    write(dst() / "resized", "short");
    write(dst() / "obsolete", "gone");
    write(dst() / "stale" / "deeper" / "file", "gone");
    age(dst() / "unchanged");
    const auto unchangedTime = fs::last_write_time(dst() / "unchanged");

    // Runs with keepSource false, then with true over the already mirrored tree; both runs must
    // leave the same result.
    for (bool keepSource : {false, true}) {
        std::string error;
        ASSERT_TRUE(sync(keepSource, error)) << error;
        EXPECT_EQ(fs::last_write_time(dst() / "unchanged"), unchangedTime);
        EXPECT_EQ(read(dst() / "changed"), "new content");
        EXPECT_EQ(read(dst() / "resized"), "longer content than before");
        EXPECT_EQ(read(dst() / "sub" / "added"), "added");
        EXPECT_FALSE(fs::exists(dst() / "obsolete"));
        EXPECT_FALSE(fs::exists(dst() / "stale"));
        EXPECT_TRUE(fs::exists(src() / "changed")) << "an existing destination is never replaced by a rename";
    }
}

#ifndef _WIN32  // mingw-w64's std::filesystem makes no symbolic links
// Links are recreated with their stored target text, not followed. A retargeted link gets the new
// target, and a destination link is replaced by the source's kind of entry.
TEST_F(SyncDirectory, MirrorsLinksAsLinks) {
    write(src() / "target", "t");
    write(root() / "outside", "precious");
    fs::create_symlink("target", src() / "link");
    fs::create_symlink("target", src() / "retarget");
    write(src() / "was-link", "plain file now");
    fs::create_directories(dst());
    fs::create_symlink("target", dst() / "link");
    fs::create_symlink("elsewhere", dst() / "retarget");
    // Copying through this link would overwrite the file it points at.
    fs::create_symlink(root() / "outside", dst() / "was-link");

    std::string error;
    ASSERT_TRUE(sync(true, error)) << error;
    EXPECT_EQ(fs::read_symlink(dst() / "link"), "target");
    EXPECT_EQ(fs::read_symlink(dst() / "retarget"), "target");
    EXPECT_FALSE(fs::is_symlink(dst() / "was-link"));
    EXPECT_EQ(read(dst() / "was-link"), "plain file now");
    EXPECT_EQ(read(root() / "outside"), "precious");
}
#endif

// An entry that changed between file and folder is replaced whole: the old folder with its
// contents gives way to a file, and the old file to a folder.
TEST_F(SyncDirectory, ReplacesFoldersAndFilesOfTheOtherKind) {
    write(src() / "was-folder", "file");
    write(src() / "was-file" / "inner", "inner");
    write(dst() / "was-folder" / "old", "old");
    write(dst() / "was-file", "file");
    std::string error;
    ASSERT_TRUE(sync(true, error)) << error;
    EXPECT_EQ(read(dst() / "was-folder"), "file");
    EXPECT_EQ(read(dst() / "was-file" / "inner"), "inner");
}

// Copies gain the owner's write bit even when the source file lacks it.
TEST_F(SyncDirectory, KeepSourceMakesCopiesWritable) {
    write(src() / "readonly", "r");
    fs::permissions(src() / "readonly", fs::perms::owner_read | fs::perms::group_read);
    std::string error;
    ASSERT_TRUE(sync(true, error)) << error;
    EXPECT_NE(fs::status(dst() / "readonly").permissions() & fs::perms::owner_write, fs::perms::none);
}

#ifndef _WIN32  // Windows files have no execute bit
// A tool whose execute bit was lost and then repaired has the same bytes as its copy; the copy must
// follow the bit both ways, or it stays unable to run.
TEST_F(SyncDirectory, CopiesFollowTheExecuteBit) {
    const fs::perms plain = fs::perms::owner_read | fs::perms::owner_write;
    const fs::perms runnable = plain | fs::perms::owner_exec | fs::perms::group_exec;
    struct Case {
        const char* name;
        fs::perms source, copy;
        const char* copyBytes;
    } cases[] = {
        {"bit repaired, same bytes", runnable, plain, "tool"},
        {"bit lost, same bytes", plain, runnable, "tool"},
        {"bit repaired, new bytes", runnable, plain, "older tool"},
        {"new file", runnable, plain, nullptr},
    };
    // Each case starts from empty trees. The copy's owner, group and others execute bits must
    // equal the source's, and its bytes must end as tool.
    for (const Case& c : cases) {
        fs::remove_all(src());
        fs::remove_all(dst());
        write(src() / "bin" / "tool", "tool");
        fs::permissions(src() / "bin" / "tool", c.source);
        // A null copyBytes leaves no copy, which is the new-file case.
        if (c.copyBytes) {
            write(dst() / "bin" / "tool", c.copyBytes);
            fs::permissions(dst() / "bin" / "tool", c.copy);
        }
        std::string error;
        ASSERT_TRUE(sync(true, error)) << c.name << ": " << error;
        const fs::perms exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
        EXPECT_EQ(fs::status(dst() / "bin" / "tool").permissions() & exec, c.source & exec) << c.name;
        EXPECT_EQ(read(dst() / "bin" / "tool"), "tool") << c.name;
    }
}
#endif

TEST_F(SyncDirectory, CallbackCancels) {
    for (int i = 0; i < 20; ++i) write(src() / ("f" + std::to_string(i)), "x");
    write(dst() / "obsolete", "x");
    // Refuse at the first call, at the obsolete file, and in the middle of the copies.
    for (int refuseAt : {1, 2, 6}) {
        // With refuseAt 2, the callback returns true on the first call (1 < 2) and false on the
        // second (2 < 2), ending the run with the error cancelled.
        int calls = 0;
        std::string error;
        EXPECT_FALSE(
            syncDirectory(src(), dst(), error, true, [&](std::uint64_t, std::uint64_t) { return ++calls < refuseAt; }));
        EXPECT_EQ(error, "cancelled") << refuseAt;
    }
}

#ifndef _WIN32  // folder permissions bind only an unprivileged POSIX user (tests/support/unprivileged.h)
// The locked folder has no write permission, so its obsolete entry cannot be unlinked; the sync
// must fail naming that file, and the file must stay.
TEST_F(SyncDirectory, ReportsAnObsoleteFileItCannotRemove) {
    write(src() / "keep", "k");
    write(dst() / "locked" / "obsolete", "x");
    fs::permissions(dst() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    std::string why;
    // A success is turned into the text synchronized so that it fails the comparison. An empty
    // optional means the unprivileged run was not possible, and the test is skipped with the
    // reason.
    const std::optional<std::string> error = verdax::testing::asUnprivilegedUser(
        root(),
        [this] {
            std::string error;
            return sync(true, error) ? std::string("synchronized") : error;
        },
        why);
    if (!error) GTEST_SKIP() << why;
    EXPECT_EQ(*error, "cannot remove obsolete file: " + (dst() / "locked" / "obsolete").string());
    EXPECT_TRUE(fs::exists(dst() / "locked" / "obsolete"));
}
#endif

// An unchanged mirror of many small files copies nothing: every old modification time survives.
TEST_F(SyncDirectory, UnchangedLargeTreeCopiesNothing) {
    // Creates 10000 files spread over 50 folders, d0 to d49.
    for (int i = 0; i < 10000; ++i) {
        const std::string name = "d" + std::to_string(i % 50) + "/f" + std::to_string(i);
        write(src() / name, "content " + std::to_string(i));
    }
    std::string error;
    ASSERT_TRUE(sync(true, error)) << error;
    // After the first sync every copy is dated two days back, so any file the second sync writes
    // gets a newer time.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
    for (const auto& entry : fs::recursive_directory_iterator(dst()))
        if (entry.is_regular_file()) fs::last_write_time(entry.path(), old);
    // The time as the file system keeps it (Windows in steps of 100 ns).
    const auto kept = fs::last_write_time(dst() / "d0" / "f0");

    Calls calls;
    ASSERT_TRUE(sync(true, error, &calls)) << error;
    int touched = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dst()))
        if (entry.is_regular_file() && entry.last_write_time() != kept) ++touched;
    EXPECT_EQ(touched, 0);
    // Progress still counts every file, ending at (10000, 10000), even though none was copied.
    EXPECT_EQ(calls.back(), (std::pair<std::uint64_t, std::uint64_t>{10000, 10000}));
}
