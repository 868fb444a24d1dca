/*
 * Runs a packaged SetupRun with steps that only record what they are given. This checks that the
 * release is first copied into the data folder's builder folder and that every step then works
 * there. The steps see the builder copy as environment.release.root, with the recompiler in its
 * tools folder, while options.layout.root still names the original release. A second test removes
 * a source folder so that staging fails, and shows that no step runs.
 */
#include <gtest/gtest.h>

#include "setup/layout/layout.h"
#include "setup/run/run.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/fake_run_effects.h"
#include "tests/support/packaged_release.h"
#include "tests/support/timing_lines.h"

namespace fs = std::filesystem;
using namespace verdax::setup;

namespace {

// A packaged run stages the release into the data folder's builder copy and works there from then on.
class BuilderSync : public verdax::testing::ScratchFolder {
protected:
    fs::path release() const { return root() / "release"; }
    fs::path data() const { return root() / "data"; }

    // The base class's SetUp runs first, before the release is written beneath root().
    void SetUp() override {
        ScratchFolder::SetUp();
        effects.expansionInstalled = true;
        // The build id written here is what the builder copy's BUILD_ID must hold.
        verdax::testing::writePackagedRelease(release(), "demo-7");
    }

    SetupOptions options() const {
        SetupOptions options;
        options.layout.root = release();
        options.dataDir = data();
        options.packaged = true;
        options.discs = verdax::testing::FakeRunEffects::table();
        return options;
    }

    // The disc counts as installed, so the run goes straight to the steps; the builder copy is real.
    verdax::testing::FakeRunEffects effects;
};

// Every step records where the run works, and the release its options name, which the builder copy must
// not replace.
SetupSteps recordingSteps(std::vector<fs::path>& roots, std::vector<fs::path>& recompilers,
                          std::vector<fs::path>* releases = nullptr) {
    SetupSteps steps;
    // The lambda holds references to the caller's vectors, which must outlive the run; a null
    // releases pointer skips that record.
    auto record = [&roots, &recompilers, releases](const SetupOptions& options, const StepEnvironment& environment) {
        roots.push_back(environment.release.root);
        recompilers.push_back(environment.release.recompiler);
        if (releases) releases->push_back(options.layout.root);
    };
    steps.generate = [record](const SetupOptions& options, const StepEnvironment& environment, std::string&) {
        record(options, environment);
        return true;
    };
    steps.lift = [record](const SetupOptions& options, const StepEnvironment& environment, std::string&) {
        record(options, environment);
        return true;
    };
    steps.build = [record](const SetupOptions& options, const StepEnvironment& environment, fs::path& game,
                           std::string&) {
        record(options, environment);
        // The build step must name a game path, and this one is placed under the root the step was
        // given.
        game = environment.release.root / "game";
        return true;
    };
    return steps;
}

}  // namespace

TEST_F(BuilderSync, StepsWorkInTheBuilderCopy) {
    std::vector<fs::path> roots;
    std::vector<fs::path> recompilers;
    std::vector<fs::path> releases;
    SetupRun run(options(), recordingSteps(roots, recompilers, &releases), effects);
    run.start();
    const bool succeeded = run.wait();
    const SetupStatus status = run.status();
    ASSERT_TRUE(succeeded) << status.error;

    // The copy keeps both the build id and a file's bytes, not merely its name.
    EXPECT_EQ(read(data() / "builder" / "BUILD_ID"), "demo-7\n");
    EXPECT_EQ(read(data() / "builder" / "recomp" / "verdax.toml"), "recomp/verdax.toml");
    // Three entries: generate, lift and build each record once.
    ASSERT_EQ(roots.size(), 3u);
    for (const fs::path& where : roots) EXPECT_EQ(where, data() / "builder");
    const char* recompilerName = runningOnWindows ? "kel_vane.exe" : "kel_vane";
    for (const fs::path& recompiler : recompilers) EXPECT_EQ(recompiler, data() / "builder" / "tools" / recompilerName);
    EXPECT_EQ(releases, std::vector<fs::path>(3, release()));

    bool stageSeen = false;
    // Timing records may sit in subfolders of logs, and rfind at position 0 tests the file name
    // for a prefix.
    for (const auto& entry : fs::recursive_directory_iterator(data() / "logs")) {
        if (entry.path().filename().string().rfind("setup-timing-", 0) != 0) continue;
        for (const auto& line : verdax::testing::timingLines(read(entry.path())))
            if (line.stage == "builder_sync" && line.event == "end" && line.result == "success") stageSeen = true;
    }
    EXPECT_TRUE(stageSeen) << "the timing record holds a successful end of the builder_sync stage";
}

TEST_F(BuilderSync, AStagingFailureEndsTheRun) {
    // Without the external folder, staging into the builder copy fails before any step runs.
    fs::remove_all(release() / "external");
    std::vector<fs::path> roots;
    std::vector<fs::path> recompilers;
    SetupRun run(options(), recordingSteps(roots, recompilers), effects);
    run.start();
    EXPECT_FALSE(run.wait());
    const SetupStatus status = run.status();
    EXPECT_TRUE(status.failed);
    EXPECT_NE(status.error.find("source folder is missing: " + (release() / "external").string()), std::string::npos)
        << status.error;
    // No step ran, and BUILD_ID never reached the builder folder.
    EXPECT_TRUE(roots.empty());
    EXPECT_FALSE(fs::exists(data() / "builder" / "BUILD_ID"));
}
