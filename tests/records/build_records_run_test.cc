// The build records as a packaged run writes them: removed before the build, "ready.record" only when
// the release is unchanged at the end, "built-from.txt" last, and then the entry's readiness test holds.
#include "setup/cache/build_ready.h"
#include "setup/disc/disc.h"
#include "setup/cache/package_identity.h"
#include "setup/run/run.h"
#include "tests/support/test_files.h"
#include "tests/support/fake_run_effects.h"
#include "tests/support/packaged_release.h"

using namespace verdax::setup;
using verdax::testing::readFile;
using verdax::testing::TempFolder;
using verdax::testing::writeFile;
namespace fs = std::filesystem;

namespace {

const std::string kBuildId = "verdax-demo-1";

class PackagedRun : public ::testing::Test {
protected:
    void SetUp() override {
        verdax::testing::writePackagedRelease(root(), kBuildId);
        options.layout.root = root();
        options.dataDir = dir / "data";
        options.buildDir = dir / "data/build";
        options.logDir = dir / "logs";
        options.buildId = kBuildId;
        options.packaged = true;
        options.discs = verdax::testing::FakeRunEffects::table(1);
    }

    fs::path root() const { return dir / "release"; }

    // Runs the three steps as no-ops, except that the build step calls `duringBuild`.
    SetupStatus run(std::function<bool()> duringBuild) {
        SetupSteps steps;
        steps.generate = [](const SetupOptions&, const StepEnvironment&, std::string&) { return true; };
        steps.lift = [](const SetupOptions&, const StepEnvironment&, std::string&) { return true; };
        steps.build = [duringBuild](const SetupOptions& used, const StepEnvironment&, fs::path& game,
                                    std::string& error) {
            game = gameExecutable(used.effectiveBuildDir());
            if (duringBuild()) return true;
            error = "the build failed";
            return false;
        };
        // The disc counts as installed, and the private builder copy is the release itself here: the records
        // do not depend on it. Identities and record writes are the real ones.
        verdax::testing::FakeRunEffects effects;
        effects.expansionInstalled = true;
        effects.builderCopy = fs::path();
        SetupRun setupRun(options, steps, effects);
        setupRun.start();
        setupRun.wait();
        return setupRun.status();
    }

    bool ready() {
        std::string error;
        return buildReady(root(), options.buildDir, kBuildId, error);
    }

    TempFolder dir;
    SetupOptions options;
};

}  // namespace

TEST_F(PackagedRun, SuccessWritesBothRecords) {
    SetupStatus status = run([] { return true; });
    ASSERT_TRUE(status.succeeded) << status.error;
    std::string error;
    EXPECT_EQ(readFile(options.buildDir / "ready.record"), packageIdentity(root(), error) + "\n");
    EXPECT_EQ(readFile(options.buildDir / "built-from.txt"), kBuildId + "\n");
    EXPECT_TRUE(ready());
}

TEST_F(PackagedRun, ReleaseChangedDuringTheBuildIsNotReady) {
    SetupStatus status = run([&] {
        writeFile(root() / "app/CMakeLists.txt", "changed while building");
        return true;
    });
    EXPECT_TRUE(status.failed);
    EXPECT_EQ(status.error, std::string(stepName(Step::Compile)) + ": package changed during setup");
    EXPECT_FALSE(fs::exists(options.buildDir / "ready.record"));
    EXPECT_FALSE(fs::exists(options.buildDir / "built-from.txt"));
    EXPECT_FALSE(ready());
}

TEST_F(PackagedRun, OldRecordsAreRemovedBeforeTheBuild) {
    ASSERT_TRUE(run([] { return true; }).succeeded);
    ASSERT_TRUE(ready());
    bool recordsDuringBuild = true;
    SetupStatus status = run([&] {
        recordsDuringBuild =
            fs::exists(options.buildDir / "ready.record") || fs::exists(options.buildDir / "built-from.txt");
        return false;
    });
    EXPECT_TRUE(status.failed);
    EXPECT_FALSE(recordsDuringBuild);
    EXPECT_FALSE(ready());
}
