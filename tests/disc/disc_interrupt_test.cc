// Copies that end abnormally: the process killed in the middle of a file, and a disk that fills up.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "setup/disc/disc.h"
#include "tests/disc/disc_fixture.h"

namespace verdax::setup {
namespace {

using namespace verdax::testing;

// One mebibyte, 1 << 20 = 1048576 bytes.
constexpr std::size_t MiB = 1 << 20;

// In table order: A.BIN (5000 bytes) finishes before either interruption, LARGE.BIN (6 MiB + 100)
// is long enough to pass both the kill point and the file-size limit, and Z.BIN must never be
// reached.
std::vector<std::pair<std::string, std::string>> files() {
    return {
        {"A.BIN", patternBytes(5000, 21)},
        {"LARGE.BIN", patternBytes(6 * MiB + 100, 22)},
        {"Z.BIN", patternBytes(7000, 23)},
    };
}

// Runs `body` in a child process; returns the wait status and what the child wrote to `report`.
int inChild(const std::function<void(int report)>& body, std::string& reported) {
    // fds[0] stays with the parent for reading and fds[1] goes to the child as `report`; if the
    // pipe fails, -1 is returned without forking.
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        body(fds[1]);
        // _exit skips atexit handlers and static destructors, so the forked copy never returns
        // into the test runner.
        _exit(0);
    }
    close(fds[1]);
    char buffer[512];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) reported.append(buffer, std::size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

void report(int fd, const std::string& text) {
    if (::write(fd, text.data(), text.size()) < 0) _exit(3);
}

TEST(InterruptedExtract, KilledMidFileLeavesOnlyVerifiedFilesAndTheNextRunCompletes) {
    TempFolder dir;
    TestDisc disc(dir.path(), files());
    ASSERT_FALSE(disc.rows.empty());
    const fs::path destination = dir.path() / "game";

    std::string reported;
    const int status = inChild(
        [&](int) {
            IsoImage image;
            std::string error;
            if (!image.open(disc.image, error)) _exit(2);
            extractDisc(
                image, disc.spec, destination,
                [](const ExtractProgress& p) {
                    // doneBytes counts across the whole disc, so the threshold is A.BIN's 5000
                    // bytes plus just over 2 MiB of LARGE.BIN; SIGKILL then ends the process with
                    // no cleanup at all.
                    if (p.file == "LARGE.BIN" && p.doneBytes > 5000 + 2 * MiB) kill(getpid(), SIGKILL);
                    return true;
                },
                error);
            // Reached only if the kill never came; status 1 then fails the assertion below.
            _exit(1);
        },
        reported);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    // Under its final name a file is complete; the interrupted one exists only as a ".part".
    EXPECT_EQ(readFile(destination / "A.BIN"), disc.content["A.BIN"]);
    EXPECT_FALSE(fs::exists(destination / "LARGE.BIN"));
    EXPECT_TRUE(fs::exists(destination / "LARGE.BIN.part"));
    EXPECT_LT(fs::file_size(destination / "LARGE.BIN.part"), disc.content["LARGE.BIN"].size());
    EXPECT_FALSE(fs::exists(destination / "Z.BIN"));

    // A fresh run from what the killed child left must finish every row and clear the stale part.
    IsoImage image;
    std::string error;
    ASSERT_TRUE(image.open(disc.image, error)) << error;
    ASSERT_TRUE(extractDisc(image, disc.spec, destination, nullptr, error)) << error;
    for (const auto& row : disc.rows) {
        EXPECT_EQ(sha256File(destination / row.path), row.sha256) << row.path;
        EXPECT_FALSE(fs::exists(destination / (std::string(row.path) + ".part"))) << row.path;
    }
}

TEST(InterruptedExtract, AFullDiskFailsWithItsMessageAndLeavesNoPart) {
    TempFolder dir;
    TestDisc disc(dir.path(), files());
    ASSERT_FALSE(disc.rows.empty());
    const fs::path destination = dir.path() / "game";

    std::string reported;
    const int status = inChild(
        [&](int fd) {
            // A file-size limit stands in for a full disk: writes past it fail with EFBIG.
            signal(SIGXFSZ, SIG_IGN);
            // 1 MiB + 4096 bytes per file lets A.BIN be written whole but stops LARGE.BIN partway.
            const rlimit limit{1 * MiB + 4096, 1 * MiB + 4096};
            setrlimit(RLIMIT_FSIZE, &limit);
            IsoImage image;
            std::string error;
            if (!image.open(disc.image, error)) _exit(2);
            const bool ok = extractDisc(image, disc.spec, destination, nullptr, error);
            // The error text travels through the pipe because the child's memory is gone once it
            // exits.
            report(fd, error);
            _exit(ok ? 0 : 1);
        },
        reported);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(reported, "cannot write " + (destination / "LARGE.BIN.part").string() + " (disk full?)");
    EXPECT_FALSE(fs::exists(destination / "LARGE.BIN.part"));
    EXPECT_FALSE(fs::exists(destination / "LARGE.BIN"));
    EXPECT_EQ(readFile(destination / "A.BIN"), disc.content["A.BIN"]);
}

}  // namespace
}  // namespace verdax::setup
