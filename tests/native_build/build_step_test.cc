/*
 * Tests the native build step in two ways: how a progress report becomes the fraction and message
 * the run shows, and what the step does inside a whole setup run. describeBuildProgress takes
 * finished and total edges and a phase name. The whole-run test drives SetupRun with the real
 * build step and with generate and lift steps that do nothing. It then checks the configure
 * arguments traced by the fixture's CMake, the build log, and the timing log the run leaves under
 * the data folder.
 */
#include <gtest/gtest.h>

#include "setup/files/utf8_path.h"
#include "setup/native_build/build_step.h"
#include "tests/native_build/native_build_fixture.h"
#include "tests/run/run_fixture.h"

namespace fs = std::filesystem;
using verdax::setup::BuildProgress;
using verdax::setup::detail::describeBuildProgress;

TEST(BuildStepProgress, WhatTheRunShows) {
    struct Case {
        BuildProgress progress;
        double fraction;
        const char* message;
    };
    // With no total, the phase alone picks the message and the fraction is 0, and link shares
    // build's wording. Once a total is known, the fraction is finished over total: 3 of 120 gives
    // 0.025, and a configure phase is reported as building. Both counts at the int maximum still
    // give exactly 1.
    const Case cases[] = {
        {{0, 0, "configure"}, 0, "configuring the build"},
        {{0, 0, "build"}, 0, "building and linking"},
        {{0, 0, "link"}, 0, "building and linking"},
        {{3, 120, "build"}, 0.025, "building: 3/120 build edges"},
        {{120, 120, "link"}, 1, "linking: 120/120 build edges"},
        {{1, 2, "configure"}, 0.5, "building: 1/2 build edges"},
        {{2147483647, 2147483647, "build"}, 1, "building: 2147483647/2147483647 build edges"},
    };
    for (const Case& c : cases) {
        const auto shown = describeBuildProgress(c.progress);
        EXPECT_DOUBLE_EQ(shown.fraction, c.fraction) << c.message;
        EXPECT_EQ(shown.message, c.message);
    }
}

namespace {

class BuildStep : public verdax::testing::NativeBuildTest {};

}  // namespace

// The step inside a whole run: the run's folders, the generated code of the data folder, and its
// stages under the run's "native_build".
TEST_F(BuildStep, BuildsIntoTheRunsFolders) {
    verdax::testing::FakeRunEffects discs;
    discs.expansionInstalled = true;
    verdax::setup::SetupOptions options;
    options.layout.root = release;
    options.dataDir = root() / "data";
    options.discs = discs.table(2);
    options.layout.tools = tools;
    verdax::setup::SetupSteps steps;
    // Generation and lifting succeed without doing anything, so only the build step does real
    // work.
    steps.generate = [](const verdax::setup::SetupOptions&, const verdax::setup::StepEnvironment&, std::string&) {
        return true;
    };
    steps.lift = steps.generate;
    steps.build = verdax::setup::buildStep;
    verdax::setup::SetupRun run(options, steps, discs);
    run.start();
    // wait returns false when the run fails, and status().error then says why.
    ASSERT_TRUE(run.wait()) << run.status().error;
    // The game lands in the data folder's build directory, not in the release.
    EXPECT_EQ(run.status().game, verdax::setup::gameExecutable(root() / "data" / "build"));

    // The generated code's folder must reach CMake as VERDAX_RECOMP_ROOT in slash form.
    const std::vector<std::string> args = traced("configure.args");
    EXPECT_NE(std::find(args.begin(), args.end(), "-DVERDAX_RECOMP_ROOT=" + verdax::setup::slashText(root() / "data" / "recomp")),
              args.end());
    EXPECT_NE(read(root() / "data" / "logs" / "build.log").find("[3/3] Linking"), std::string::npos);

    // The timing file's name has a varying suffix, so it is found by prefix; if there are several,
    // the last one iterated is kept.
    fs::path timingFile;
    for (const auto& entry : fs::directory_iterator(root() / "data" / "logs"))
        if (entry.path().filename().string().starts_with("setup-timing-")) timingFile = entry.path();
    timing.str(read(timingFile));
    const std::string buildId = value(timingLine("native_build", "begin"), "id");
    ASSERT_NE(buildId, "");
    // Each inner stage must name the native_build span as its parent by id and must end in
    // success.
    for (const char* stage : {"compiler_identity", "configure", "ninja", "ninja_log_snapshot"}) {
        EXPECT_EQ(value(timingLine(stage, "begin"), "parent"), buildId) << stage;
        EXPECT_EQ(endResult(stage), "success") << stage;
    }
    // The Ninja log snapshot is named after the run's id, which ties it to this run.
    const std::string runId = value(timingLine("native_build", "begin"), "run");
    EXPECT_TRUE(fs::exists(root() / "data" / "logs" / ("ninja-" + runId + ".tsv")));
}
