/*
 * Tests the translation step from its stage words up to a full setup run. Stage names map to
 * player-facing phrases, function-map row counts give each profile a weight, and
 * TranslationProgress turns recompiler events into one overall fraction by those weights.
 * TranslateStepRun plugs translateGame in as the generate step, with a lift step that always fails
 * with a chosen message and a build step that returns false, so each run stops right after
 * translation. Timing records in the logs folder are parsed to check which stage each profile
 * hangs under and whether it ran or came from cache.
 */
#include <chrono>
#include <thread>

#include "setup/run/run.h"
#include "setup/translate/translate_step.h"
#include "tests/run/run_fixture.h"
#include "tests/translate/translate_fixture.h"

namespace verdax::testing {
namespace {

using setup::CodegenProgress;
using setup::detail::TranslationProgress;

// Several recompiler stage names share one phrase, and a name with no mapping, such as "linking",
// comes back unchanged.
TEST(StageText, Words) {
    struct Case {
        const char* stage;
        const char* text;
    } cases[] = {
        {"config", "reading translation settings"},
        {"input_map", "reading game code and function map"},
        {"initialize", "reading game code and function map"},
        {"continuation_discovery", "following shared code paths"},
        {"analysis", "analysing game functions"},
        {"recompile", "analysing game functions"},
        {"entry_discovery", "finding additional game functions"},
        {"output", "writing generated code"},
        {"translator", "starting translator"},
        {"linking", "linking"},
        {"checking generated output", "checking generated output"},
    };
    for (const auto& c : cases) EXPECT_EQ(setup::detail::stageText(c.stage), c.text);
}

TEST_F(TranslateTest, ProfileWeightsCountFunctionRows) {
    const auto& profiles = setup::translationProfiles;
    // Only non-blank lines after the header count: the blank line and the lone line feed are
    // dropped, while the last row counts without a line ending, giving 3.
    write(release() / profiles[0].functionMap, "header\r\nrow 1\r\n\r\nrow 2\r\n\nrow 3");
    write(release() / profiles[1].functionMap, "header only\n");
    fs::remove(release() / profiles[2].functionMap);
    write(release() / profiles[3].functionMap, "");
    // A map with only a header, a missing map and an empty map each still weigh 1, so no profile
    // has a zero share.
    EXPECT_EQ(setup::detail::profileWeights(release()), (std::vector<double>{3, 1, 1, 1}));
}

// The step reads configurations and the recompiler from the release it builds from (in a packaged run the
// builder copy), but the player's files from the data folder of the options, where the run copied the discs:
// without a data folder the release the options name, never the builder copy.
TEST_F(TranslateTest, PlayerFilesComeFromTheOptionsReleaseWithoutADataFolder) {
    // No dataDir is set, so the player's files must be found under layout.root rather than under
    // the release in the environment.
    setup::SetupOptions options;
    options.layout.root = player();
    options.useCache = true;
    std::string error;
    ASSERT_TRUE(setup::translateGame(options, environment(), error)) << error;
    for (const auto& profile : setup::translationProfiles) {
        EXPECT_TRUE(fs::exists(player() / profile.output)) << profile.name;
        EXPECT_FALSE(fs::exists(release() / profile.output)) << profile.name;
        EXPECT_TRUE(fs::exists(record(profile.name))) << profile.name;
    }
}

// Weights 2, 6, 1, 1 (total 10): a profile's share is its weight; analysis fills its first half,
// output writing the second.
TEST(TranslationProgressTest, FractionsAndMessages) {
    // Each call to observe returns the overall fraction and writes the message shown to the
    // player.
    TranslationProgress state({2, 6, 1, 1});
    std::string message;
    EXPECT_DOUBLE_EQ(state.enter(0), 0);
    // Analysis at 50/100 is half of the first half, 0.25 of profile 0's share of 2/10, giving
    // 0.05.
    EXPECT_DOUBLE_EQ(state.observe({"main", "analysis", 50, 100}, message), 2 * 0.25 / 10);
    EXPECT_EQ(message, "main: analysing game functions 50/100");
    // A finished "verified cached output" fills the whole share of 2/10.
    EXPECT_DOUBLE_EQ(state.observe({"main", "verified cached output", 1, 1}, message), 0.2);
    EXPECT_EQ(message, "main: verified cached output 1/1");

    // enter returns the sum of the earlier weights over the total, here 2/10.
    EXPECT_DOUBLE_EQ(state.enter(1), 0.2);
    EXPECT_DOUBLE_EQ(state.observe({"ovl00", "config", 0, 0}, message), 0.2);
    EXPECT_EQ(message, "ovl00: reading translation settings");
    EXPECT_DOUBLE_EQ(state.observe({"ovl00", "analysis", 3, 4}, message), 0.2 + 6 * 0.375 / 10);
    // The fraction within a profile never goes back, whatever the recompiler reports.
    EXPECT_DOUBLE_EQ(state.observe({"ovl00", "analysis", 1, 4}, message), 0.2 + 6 * 0.375 / 10);
    // Output at 0/10 begins the second half of the share: 0.2 + 0.6 * 0.5 = 0.5.
    EXPECT_DOUBLE_EQ(state.observe({"ovl00", "output", 0, 10}, message), 0.2 + 6 * 0.5 / 10);
    EXPECT_DOUBLE_EQ(state.observe({"ovl00", "output", 5, 10}, message), 0.2 + 6 * 0.75 / 10);
    EXPECT_EQ(message, "ovl00: writing generated code 5/10");
    // Other stages and counts without a total move nothing.
    EXPECT_DOUBLE_EQ(state.observe({"ovl00", "analysis", 4, 0}, message), 0.2 + 6 * 0.75 / 10);
    // With a total of 0 the message carries no count.
    EXPECT_EQ(message, "ovl00: analysing game functions");
    EXPECT_DOUBLE_EQ(state.observe({"ovl00", "synchronizing output", 9, 9}, message), 0.2 + 6 * 0.75 / 10);
    EXPECT_EQ(message, "ovl00: synchronizing output 9/9");
    // Output at 10/10 ends the share at 0.2 + 0.6 = 0.8.
    EXPECT_DOUBLE_EQ(state.observe({"ovl00", "output", 10, 10}, message), 0.8);

    // enter may skip a profile: entering index 3 returns (2 + 6 + 1) / 10 = 0.9.
    EXPECT_DOUBLE_EQ(state.enter(3), 0.9);
    // Even with no counts, the stage text is passed through.
    EXPECT_DOUBLE_EQ(state.observe({"ovl02", "generation: reuse disabled", 0, 0}, message), 0.9);
    EXPECT_EQ(message, "ovl02: generation: reuse disabled");
}

class TranslateStepRun : public TranslateTest {
protected:
    verdax::testing::FakeRunEffects discs;

    // Because lift always fails with liftError, the run's final error names it, which shows that
    // generate succeeded and the run moved on.
    std::unique_ptr<setup::SetupRun> makeRun(const std::string& liftError) {
        setup::SetupOptions options;
        options.layout.root = release();
        options.dataDir = player();
        options.layout.recompiler = translator();
        options.logDir = logs();
        options.discs = discs.table(2);
        options.useCache = true;
        discs.expansionInstalled = true;
        setup::SetupSteps steps;
        steps.generate = setup::translateGame;
        steps.lift = [liftError](const setup::SetupOptions&, const setup::StepEnvironment&, std::string& error) {
            error = liftError;
            return false;
        };
        steps.build = [](const setup::SetupOptions&, const setup::StepEnvironment&, fs::path&, std::string&) {
            return false;
        };
        auto run = std::make_unique<setup::SetupRun>(std::move(options), std::move(steps), discs);
        return run;
    }

    // Returns the text of the first setup-timing- file in the logs folder, or an empty string if
    // there is none.
    std::string timingRecord() const {
        for (const auto& entry : fs::directory_iterator(logs()))
            if (entry.path().filename().string().rfind("setup-timing-", 0) == 0) return read(entry.path());
        return {};
    }
};

// The step in a real run: it translates every profile under the run's "generate" stage and hands over
// to the next step.
TEST_F(TranslateStepRun, RunGoesOnToTheNextStep) {
    auto run = makeRun("the next step stops here");
    run->start();
    EXPECT_FALSE(run->wait());
    const setup::SetupStatus status = run->status();
    // The error carries the lift step's title before the message.
    EXPECT_EQ(status.error, "Translate the VU1 code: the next step stops here");
    for (const char* profile : {"main", "ovl00", "ovl01", "ovl02"}) {
        EXPECT_NE(std::find(status.log.begin(), status.log.end(), std::string("recompiling or verifying ") + profile),
                  status.log.end())
            << profile;
        EXPECT_TRUE(fs::exists(record(profile)));
    }
    // Every profile's end event must have the generate stage's begin id as its parent.
    std::uint64_t generateId = 0;
    std::vector<std::uint64_t> profileParents;
    for (const auto& line : timingLines(timingRecord())) {
        if (line.stage == "generate" && line.event == "begin") generateId = line.id;
        if (line.stage == "profile" && line.event == "end") {
            profileParents.push_back(line.parent);
            EXPECT_EQ(line.result, "success");
        }
    }
    EXPECT_NE(generateId, 0u);
    EXPECT_EQ(profileParents, std::vector<std::uint64_t>(4, generateId));

    // A second run proves every profile from its record. The first run's timing file closes with the run.
    run.reset();
    fs::remove(release() / "calls.log");
    for (const auto& entry : fs::directory_iterator(logs()))
        if (entry.path().filename().string().rfind("setup-timing-", 0) == 0) fs::remove(entry.path());
    auto again = makeRun("stop");
    again->start();
    again->wait();
    EXPECT_FALSE(fs::exists(release() / "calls.log"));
    int hits = 0;
    for (const auto& line : timingLines(timingRecord()))
        if (line.stage == "profile" && line.event == "end" && line.result == "cache_hit") ++hits;
    // All four profiles are proved from their records.
    EXPECT_EQ(hits, 4);
}

TEST_F(TranslateStepRun, CancelDuringTranslationCancelsTheRun) {
    behave("ovl01", "hang");
    auto run = makeRun("not reached");
    run->start();
    for (int i = 0; i < 6000 && !fs::exists(release() / "hang.pid"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(release() / "hang.pid"));
    unsigned long sleeper = 0;
    std::ifstream(release() / "hang.pid") >> sleeper;
    run->cancel = true;
    EXPECT_FALSE(run->wait());
    const setup::SetupStatus status = run->status();
    EXPECT_TRUE(status.cancelled);
    EXPECT_FALSE(status.failed);
    // Cancelling must also end the hung recompiler process, not just the run.
    EXPECT_TRUE(processGone(sleeper));
    EXPECT_EQ(status.step, setup::Step::TranslateGame);
}

}  // namespace
}  // namespace verdax::testing
