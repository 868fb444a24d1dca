// The data-folder lease through CreateFileW with share mode 0: refused to a second holder in this process
// and in another, granted again once released.
#include <gtest/gtest.h>

#include "setup/files/utf8_path.h"
#include "setup/run/run.h"
#include "tests/support/test_files.h"
#include "tests/windows/windows_child.h"

namespace verdax::setup {
namespace {

// The exact text SetupLease::acquire leaves in error when the lock is held. It is compared both in
// this process and against the child's printed line.
constexpr const char* kRefused = "another setup is using this data directory, or it cannot be locked";

// Runs the helper's lease role, which prints "ok" or the error and exits with 0 or 1. The lease it
// takes ends when the child exits.
testing::ChildOutcome leaseInChild(const std::filesystem::path& folder, const testing::TempFolder& temp) {
    return testing::runChild(testing::buildProgram("windows_test_child.exe"), {"lease", utf8(folder)},
                             temp / "lease.out");
}

TEST(Lease, RefusedToASecondHolderUntilReleased) {
    const testing::TempFolder temp;
    const auto folder = temp / "data";
    std::string error;
    auto first = SetupLease::acquire(folder, error);
    ASSERT_TRUE(first) << error;
    EXPECT_TRUE(std::filesystem::exists(folder / "setup.lock"));

    // While first is alive, a second acquire in the same process must fail as well, not only one
    // from another process.
    EXPECT_FALSE(SetupLease::acquire(folder, error));
    EXPECT_EQ(error, kRefused);
    auto other = leaseInChild(folder, temp);
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_EQ(other.output, std::string(kRefused) + "\n");

    // Resetting first releases the lease, so the child, run again, now takes it.
    first.reset();
    other = leaseInChild(folder, temp);
    EXPECT_EQ(other.exitCode, 0) << other.output;
    EXPECT_EQ(other.output, "ok\n");
    EXPECT_TRUE(std::filesystem::exists(folder / "setup.lock")) << "the lock file stays";
}

}  // namespace
}  // namespace verdax::setup
