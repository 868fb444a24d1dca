/*
 * Checks buildReady, which accepts a build folder only when built-from.txt holds the expected
 * build id and ready.record holds the release's current package identity, each followed by at most
 * one LF. Each case rebuilds the folder from nothing. A final check edits the release after a good
 * build, which shows that the identity is computed again rather than read back.
 */
#include "setup/cache/build_ready.h"
#include "setup/cache/package_identity.h"
#include "tests/support/test_files.h"

using namespace verdax::setup;
using verdax::testing::TempFolder;
using verdax::testing::writeFile;
namespace fs = std::filesystem;

TEST(BuildReady, NeedsBothRecordsAndAnUnchangedRelease) {
    TempFolder dir;
    fs::path root = dir / "release";
    fs::path build = dir / "data/build";
    writeFile(root / "BUILD_ID", "verdax-demo-1\n");
    for (const char* tree : {"app", "external", "recomp", "tools"}) writeFile(root / tree / "file", tree);
    std::string error;
    std::string identity = packageIdentity(root, error);
    ASSERT_EQ(identity.size(), 64u) << error;

    // Upper-casing changes the identity only if it holds a hex letter. The assert makes sure the
    // upper-case case really differs, since equal text would be expected false yet return true.
    std::string upper = identity;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_NE(upper, identity);

    struct Case {
        const char* what;
        const char* builtFrom;  // nullptr: no file
        std::string ready;      // "-": no file
        std::string buildId;
        bool ready_;
    } cases[] = {
        {"complete build", "verdax-demo-1\n", identity + "\n", "verdax-demo-1", true},
        {"no line end", "verdax-demo-1", identity, "verdax-demo-1", true},
        {"other build id", "verdax-demo-0\n", identity + "\n", "verdax-demo-1", false},
        {"empty build id", "\n", identity + "\n", "", false},
        {"no built-from.txt", nullptr, identity + "\n", "verdax-demo-1", false},
        {"no ready.record", "verdax-demo-1\n", "-", "verdax-demo-1", false},
        {"upper-case digits", "verdax-demo-1\n", upper + "\n", "verdax-demo-1", false},
        {"CR LF", "verdax-demo-1\n", identity + "\r\n", "verdax-demo-1", false},
        {"short identity", "verdax-demo-1\n", identity.substr(1) + "\n", "verdax-demo-1", false},
        {"other identity", "verdax-demo-1\n", std::string(64, 'a') + "\n", "verdax-demo-1", false},
    };
    for (const auto& c : cases) {
        // Starting from an empty folder stops a file written by an earlier case from satisfying a
        // later case that leaves it out.
        fs::remove_all(build);
        fs::create_directories(build);
        if (c.builtFrom) writeFile(build / "built-from.txt", c.builtFrom);
        if (c.ready != "-") writeFile(build / "ready.record", c.ready);
        error.clear();
        EXPECT_EQ(buildReady(root, build, c.buildId, error), c.ready_) << c.what;
        // Not being ready is a plain false, never an error message.
        EXPECT_EQ(error, "") << c.what;
    }

    // A release changed after the build is no longer the one that was built.
    fs::remove_all(build);
    writeFile(build / "built-from.txt", "verdax-demo-1\n");
    writeFile(build / "ready.record", identity + "\n");
    ASSERT_TRUE(buildReady(root, build, "verdax-demo-1", error));
    // Changing a release file's bytes changes the package identity, so the earlier ready.record no
    // longer matches.
    writeFile(root / "app/file", "changed");
    EXPECT_FALSE(buildReady(root, build, "verdax-demo-1", error));
}
