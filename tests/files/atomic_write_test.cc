#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <csignal>

#include <atomic>
#include <thread>

#include "setup/files/atomic_write.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;
using verdax::setup::atomicWrite;

namespace {

class AtomicWrite : public verdax::testing::ScratchFolder {
protected:
    // Everything in the folder whose name holds ".tmp-".
    int temporaries(const fs::path& folder) {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().find(".tmp-") != std::string::npos) ++count;
        return count;
    }
};

}  // namespace

TEST_F(AtomicWrite, WritesAndReplacesAndCreatesFolders) {
    const fs::path file = root() / "a" / "b" / "ready.record";
    std::string error;
    ASSERT_TRUE(atomicWrite(file, "first\n", error)) << error;
    EXPECT_EQ(read(file), "first\n");
    ASSERT_TRUE(atomicWrite(file, std::string("se\0cond", 7), error)) << error;
    EXPECT_EQ(read(file), std::string("se\0cond", 7));
    ASSERT_TRUE(atomicWrite(file, "", error)) << error;
    EXPECT_EQ(fs::file_size(file), 0u);
    EXPECT_EQ(temporaries(file.parent_path()), 0);
}

// The system's own error numbers: errno values on Linux, Windows error codes on Windows.
#ifdef _WIN32
constexpr int kParentIsAFile = 3;   // ERROR_PATH_NOT_FOUND
constexpr int kFolderInTheWay = 5;  // ERROR_ACCESS_DENIED
#else
constexpr int kParentIsAFile = 20;   // ENOTDIR
constexpr int kFolderInTheWay = 21;  // EISDIR
#endif

TEST_F(AtomicWrite, FailuresNameTheStageAndLeaveNoTemporary) {
    // The parent "folder" is a file: the temporary cannot be created.
    write(root() / "plain", "x");
    std::string error;
    EXPECT_FALSE(atomicWrite(root() / "plain" / "record", "data", error));
    EXPECT_EQ(error, "writing generation metadata failed: " + (root() / "plain" / "record").string() + " (error " +
                         std::to_string(kParentIsAFile) + ")");

    // A non-empty folder under the final name refuses the replacement.
    write(root() / "busy" / "inside", "x");
    error.clear();
    EXPECT_FALSE(atomicWrite(root() / "busy", "data", error));
    EXPECT_EQ(error, "publishing generation metadata failed (error " + std::to_string(kFolderInTheWay) + ")");
    EXPECT_EQ(temporaries(root()), 0);
}

#ifndef _WIN32  // a file size limit (RLIMIT_FSIZE) stands in for the full disk
// A full disk (here: a file size limit, which fails the write as a full disk does) names the file
// and the system's error, so the player can tell it from a read-only folder.
TEST_F(AtomicWrite, FullDiskNamesTheFileAndTheCause) {
    const fs::path file = root() / "iop" / "iop_sound.cpp";
    std::string error;
    struct rlimit before = {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit small = before;
    small.rlim_cur = 4;
    void (*previous)(int) = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = atomicWrite(file, "more than four bytes", error);
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_EQ(error, "writing generation metadata failed: " + file.string() + " (error " + std::to_string(EFBIG) + ")");
    EXPECT_EQ(temporaries(file.parent_path()), 0);
}
#endif

TEST_F(AtomicWrite, ReaderNeverSeesAPartialFile) {
    // A thousand fsyncs on a real disk take many seconds; a memory file system has the same rename
    // semantics, which is what is being tested here.
    fs::path folder = root();
#ifndef _WIN32
    std::error_code ec;
    if (fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) {
        folder = fs::path("/dev/shm") / root().filename();
        fs::create_directories(folder);
    }
#endif
    struct Cleanup {
        fs::path folder;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } cleanup{folder};
    const fs::path file = folder / "record";
    const std::string oldContent(300000, 'o');
    const std::string newContent(200000, 'n');
    std::string error;
    ASSERT_TRUE(atomicWrite(file, oldContent, error)) << error;

    std::atomic<bool> writing{true};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (writing) {
            const std::string seen = read(file);
#ifdef _WIN32
            // Windows refuses to open a name while it is being replaced: the reader tries again, as it would
            // after any failed open. Only what it reads must be whole.
            if (seen.empty()) continue;
#endif
            if (seen != oldContent && seen != newContent) ++torn;
            ++reads;
        }
    });
    bool allWritten = true;
    for (int i = 0; i < 1000 && allWritten; ++i) allWritten = atomicWrite(file, i % 2 ? oldContent : newContent, error);
    writing = false;
    reader.join();

    EXPECT_TRUE(allWritten) << error;
    EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(temporaries(folder), 0);
}
