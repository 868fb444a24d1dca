// MoveFileExW replacement under a reader in another process: every read finds one whole content, and no
// replacement fails because the file is open.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "setup/files/atomic_write.h"
#include "tests/support/test_files.h"
#include "tests/windows/windows_child.h"

namespace verdax::setup {
namespace {

using testing::TempFolder;

// The reader child rereads the file for 3000 ms while this thread keeps replacing it, and every
// replacement is asserted to succeed even though the child holds the file open in its loop.
TEST(AtomicReplace, AnotherProcessReadingSeesOnlyWholeContents) {
    const TempFolder temp;
    const auto file = temp / "record.txt";
    const std::string a(1 << 20, 'a'), b(1 << 20, 'b');
    std::string error;
    ASSERT_TRUE(atomicWrite(file, a, error)) << error;

    HANDLE reader = testing::startChild(testing::buildProgram("windows_test_child.exe"),
                                        {"read", utf8(file), "3000"});
    ASSERT_NE(reader, nullptr);
    int replaced = 0;
    // A zero timeout only polls, so writing goes on until the child exits. Since replaced starts
    // at 0, the first write is b and the contents then alternate on each pass.
    while (WaitForSingleObject(reader, 0) == WAIT_TIMEOUT) {
        ASSERT_TRUE(atomicWrite(file, replaced % 2 ? a : b, error)) << error << " after " << replaced;
        ++replaced;
    }
    CloseHandle(reader);
    // More than 10 replacements shows that the writes really overlapped the child's reads rather
    // than ending before it started.
    EXPECT_GT(replaced, 10);
    const std::string left = testing::readFile(file);
    EXPECT_TRUE(left == a || left == b);
    // No temporary file is left beside the record.
    int entries = 0;
    // Only record.txt should remain in the temp folder, so any temporary left by atomicWrite would
    // make the count 2.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(temp.path())) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(AtomicReplace, ReadsDuringReplacementAreNeverTorn) {
    const TempFolder temp;
    const auto file = temp / "record.txt";
    const std::string a(1 << 20, 'a'), b(1 << 20, 'b');
    std::string error;
    ASSERT_TRUE(atomicWrite(file, a, error)) << error;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // Write failures here are ignored; only the child's counters judge the run. The loop ends
        // once stop is set after runChild has returned.
        for (int i = 0; !stop; ++i) atomicWrite(file, i % 2 ? a : b, error);
    });
    const auto outcome = testing::runChild(testing::buildProgram("windows_test_child.exe"),
                                           {"read", utf8(file), "1500"}, temp / "reader.out");
    stop = true;
    writer.join();
    ASSERT_EQ(outcome.exitCode, 0) << outcome.output;
    long reads = -1, torn = -1, missing = -1;
    // The child prints a single line, and all three counters must parse, or the assertion shows
    // the raw output.
    ASSERT_EQ(std::sscanf(outcome.output.c_str(), "reads %ld torn %ld missing %ld", &reads, &torn, &missing), 3)
        << outcome.output;
    EXPECT_GT(reads, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(missing, 0) << "the record vanished between replacements";
}

}  // namespace
}  // namespace verdax::setup
