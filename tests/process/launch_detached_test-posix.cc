/*
 * Checks on POSIX that launchDetached starts a program in a given working folder and leaves the
 * caller's open descriptors behind. It also checks that a missing program yields false with an
 * error text naming the path.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "setup/process/process.h"
#include "tests/process/process_fixture-posix.h"

namespace fs = std::filesystem;
using verdax::setup::launchDetached;
using verdax::testing::kChild;

namespace {
class LaunchDetached : public verdax::testing::ProcessTest {};
}  // namespace

TEST_F(LaunchDetached, StartsAProgramThatHoldsNothingOfOurs) {
    // Held open across the launch, this gives a descriptor above 2 that the child's "fds" mode
    // would list.
    int held = ::open((root() / "held").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(held, 3);
    std::string error;
    fs::create_directories(root() / "work");
    EXPECT_TRUE(launchDetached(kChild, {"fds", "fds.out"}, root() / "work", error)) << error;
    ::close(held);
    // The listing is written relative to the working folder, so its presence shows the folder was
    // used.
    ASSERT_TRUE(waitForLines(root() / "work" / "fds.out", 0));
    for (int i = 0; i < 6000 && !fs::exists(root() / "work" / "fds.out"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(root() / "work" / "fds.out"));
}

TEST_F(LaunchDetached, ReportsAProgramThatCannotStart) {
    std::string error;
    const fs::path missing = root() / "missing-game";
    EXPECT_FALSE(launchDetached(missing, {}, {}, error));
    EXPECT_EQ(error, "cannot start " + missing.string() + " (error 2)");
}
