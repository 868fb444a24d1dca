/*
 * Tests setup::generateCode through the TranslateTest fixture, which runs the recompiler program
 * over four profiles between a player folder and a release folder. generate() returns an Outcome
 * with ok, error, progress events, profiles entered and the timing record; its first two flags
 * choose reuse and explicit rebuild. translated() follows calls.log, so a test removes that log to
 * see only the next run. With reuse on, each profile gets a generation record, and a later run
 * reuses its output only while its inputs, the recompiler's listed dependencies and the published
 * files still match.
 */
#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "setup/cache/cache_key.h"
#include "setup/files/utf8_path.h"
#include "tests/support/test_files.h"
#include "tests/translate/translate_fixture.h"

namespace verdax::testing {
namespace {

using setup::translationProfiles;

// Kept in the order of translationProfiles, which is also the order profiles are translated in;
// index 1 is ovl00, so translationProfiles[2] belongs to ovl01.
const std::vector<std::string> kAll = {"main", "ovl00", "ovl01", "ovl02"};

// The profile stage's end line and the cache validation's end line of each profile.
struct ProfileTiming {
    // Stays default-constructed when the record has no such end line, because the map's operator[]
    // creates the entry.
    TimingLine profile, validation;
};

// Only end lines are kept, keyed by profile; a second end line of the same stage and profile
// overwrites the first.
std::map<std::string, ProfileTiming> profileTimings(const std::string& record) {
    std::map<std::string, ProfileTiming> found;
    for (const auto& line : timingLines(record)) {
        if (line.event != "end") continue;
        if (line.stage == "profile") found[line.profile].profile = line;
        if (line.stage == "cache_validation") found[line.profile].validation = line;
    }
    return found;
}

TEST_F(TranslateTest, FreshRunTranslatesEveryProfileAndRecordsIt) {
    // Left behind by an interrupted run: none of it may reach the published output.
    write(player() / "build-setup/codegen/main/output/stale.cpp", "old");
    Outcome run = generate(true, false);
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(translated(), kAll);
    EXPECT_EQ(run.profilesEntered, kAll);
    for (const auto& profile : translationProfiles) {
        const fs::path output = player() / profile.output;
        // The output lands where the profile says, and the private work folder is gone.
        EXPECT_EQ(read(output / "src" / (std::string(profile.name) + ".cpp")).empty(), false) << profile.name;
        EXPECT_FALSE(fs::exists(output / "stale.cpp"));
        // The recompiler writes into build-setup/codegen/<profile>/output, and the result is
        // published at profile.output. The work folder is then removed, so the stale file planted
        // there cannot survive.
        EXPECT_FALSE(fs::exists(player() / "build-setup" / "codegen" / profile.name));
        // The recompiler saw its own configuration with the player's files in it.
        const std::string seen = read(output / "config.seen");
        // The rewritten configuration holds absolute forward-slash paths: the input from the
        // player folder, the function map from the release, and the work folder's output with a
        // trailing slash.
        const std::string work = setup::slashText(player() / "build-setup" / "codegen" / profile.name);
        EXPECT_EQ(seen,
                  std::string("# translation of ") + profile.name + "\nname = \"" + profile.name + "\"\ninput = \"" +
                      setup::slashText(player() / profile.input) + "\"\nghidra_output = \"" +
                      setup::slashText(release() / profile.functionMap) + "\"\noutput = \"" + work + "/output/\"\n");
        std::string message;
        EXPECT_TRUE(fs::exists(record(profile.name))) << profile.name;
        // With reuse on and no earlier record, the only generation stage names why the profile is
        // translated.
        EXPECT_EQ(stages(run, profile.name, "generation: "),
                  std::vector<std::string>{"generation: no completed generation record"});
    }
    // Progress lines of the recompiler reach the observer; "end" events do not.
    std::vector<std::string> mainStages;
    // The recompiler also prints an analysis end line at 4/4, which is absent from the expected
    // list, while its begin and progress lines appear.
    for (const auto& event : run.events)
        if (event.profile == "main")
            mainStages.push_back(event.stage + " " + std::to_string(event.done) + "/" + std::to_string(event.total));
    EXPECT_EQ(mainStages,
              (std::vector<std::string>{"checking generated output 0/0",
                                        "generation: no completed generation record 0/0", "config 0/0", "analysis 2/4",
                                        "output 1/1", "synchronizing output 0/0", "synchronizing output 1/1"}));
}

TEST_F(TranslateTest, CommandLineAndTimingStages) {
    Outcome run = generate(true, false);
    ASSERT_TRUE(run.ok) << run.error;
    // The identity passed to the recompiler is the SHA-256 of the recompiler file itself, and it
    // appears again in each profile's end line.
    const std::string identity = testing::sha256sumOfFile(translator());
    std::ifstream calls(release() / "calls.log");
    std::string line;
    ASSERT_TRUE(std::getline(calls, line));
    EXPECT_EQ(line,
              "main " + setup::slashText(player() / "build-setup/codegen/main/config.toml") +
                  " --timing-run run-1 --timing-profile main --timing-identity " + identity);

    // Every profile stage holds its steps, in order, under the given parent.
    std::vector<TimingLine> lines = timingLines(run.timing);
    ASSERT_FALSE(lines.empty());
    // The identity is measured once, before any profile, so it is the first line of the record.
    EXPECT_EQ(lines[0].stage, "translator_identity");
    EXPECT_EQ(lines[0].parent, 7u);
    // Begin lines are grouped by parent id: profile stages share the identity line's parent, and
    // each profile's steps collect under that profile's own id.
    std::map<std::uint64_t, std::vector<std::string>> children;
    std::map<std::string, std::uint64_t> profileIds;
    for (const auto& l : lines) {
        if (l.event != "begin") continue;
        if (l.stage == "profile") {
            EXPECT_EQ(l.parent, 7u);
            profileIds[l.profile] = l.id;
        } else {
            children[l.parent].push_back(l.stage);
        }
    }
    for (const std::string& profile : kAll) {
        // The six steps must appear under every profile in this order, which is the order of their
        // begin lines.
        EXPECT_EQ(children[profileIds[profile]],
                  (std::vector<std::string>{"cache_validation", "profile_prepare", "translator_child", "output_sync",
                                            "profile_cleanup", "cache_publish"}))
            << profile;
    }
    std::map<std::string, ProfileTiming> timings = profileTimings(run.timing);
    for (const std::string& profile : kAll) {
        EXPECT_EQ(timings[profile].profile.result, "success");
        EXPECT_EQ(member(timings[profile].profile, "translator_sha256"), identity);
        // Only the key's length is checked, because its value depends on file contents.
        EXPECT_EQ(member(timings[profile].profile, "input_key").size(), 64u);
        EXPECT_EQ(member(timings[profile].validation, "hit"), "0");
        EXPECT_EQ(member(timings[profile].validation, "reason"), "no completed generation record");
    }
    for (const auto& l : lines)
        if (l.event == "end") {
            EXPECT_EQ(l.result, "success") << l.stage << " " << l.profile;
        }
}

// With timing off, the recompiler receives only the configuration path; the leading "main" is the
// profile name it logs itself.
TEST_F(TranslateTest, WithoutTimingTheCommandLineIsTheConfigurationAlone) {
    Outcome run = generate(false, false, nullptr, {}, false);
    ASSERT_TRUE(run.ok) << run.error;
    std::ifstream calls(release() / "calls.log");
    std::string line;
    ASSERT_TRUE(std::getline(calls, line));
    EXPECT_EQ(line, "main " + setup::slashText(player() / "build-setup/codegen/main/config.toml"));
}

// Every profile is reused. translated() is unchanged because calls.log is kept and gains no lines.
// Each profile reports one "verified cached output" event at 1/1 and no generation stage.
TEST_F(TranslateTest, SecondRunReusesVerifiedOutput) {
    ASSERT_TRUE(generate(true, false).ok);
    Outcome again = generate(true, false);
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(translated(), kAll) << "nothing translated a second time";
    std::map<std::string, ProfileTiming> timings = profileTimings(again.timing);
    for (const std::string& profile : kAll) {
        EXPECT_EQ(stages(again, profile, "verified cached output").size(), 1u) << profile;
        EXPECT_TRUE(stages(again, profile, "generation").empty()) << profile;
        EXPECT_EQ(timings[profile].profile.result, "cache_hit") << profile;
        EXPECT_EQ(member(timings[profile].validation, "hit"), "1") << profile;
        EXPECT_EQ(member(timings[profile].validation, "reason"),
                  "verified unchanged generation inputs and complete output");
    }
    for (const auto& event : again.events)
        if (event.stage == "verified cached output") {
            EXPECT_EQ(event.done, 1u);
            EXPECT_EQ(event.total, 1u);
        }
}

// Records are neither consulted nor written: main's planted record stays byte for byte and no
// other appears. The dependency listing is never asked for, so producer.log does not exist and the
// input key reads "unavailable".
TEST_F(TranslateTest, ReuseDisabledNeitherReadsNorWritesRecords) {
    write(record("main"), "an old record\n");
    Outcome run = generate(false, false);
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(translated(), kAll);
    for (const std::string& profile : kAll)
        EXPECT_EQ(stages(run, profile, "generation: "), std::vector<std::string>{"generation: reuse disabled"});
    EXPECT_EQ(read(record("main")), "an old record\n");
    for (const char* profile : {"ovl00", "ovl01", "ovl02"}) EXPECT_FALSE(fs::exists(record(profile)));
    EXPECT_FALSE(fs::exists(logs() / "producer.log")) << "the identity is not asked for";
    for (const auto& [profile, timing] : profileTimings(run.timing))
        EXPECT_EQ(member(timing.profile, "input_key"), "unavailable");
}

TEST_F(TranslateTest, ExplicitRebuildRegeneratesAndRecordsAgain) {
    ASSERT_TRUE(generate(true, false).ok);
    const std::string before = read(record("ovl02"));
    Outcome rebuilt = generate(true, true);
    ASSERT_TRUE(rebuilt.ok) << rebuilt.error;
    // Eight calls, four from each run, because a rebuild translates despite valid records.
    EXPECT_EQ(translated().size(), 8u);
    for (const std::string& profile : kAll)
        EXPECT_EQ(stages(rebuilt, profile, "generation: "), std::vector<std::string>{"generation: explicit rebuild"});
    // Identical inputs give identical output, so the rewritten record matches the first one
    // exactly.
    EXPECT_EQ(read(record("ovl02")), before) << "same inputs, same output, same record";
    // The rewritten records prove the output: a normal run reuses all of it.
    Outcome reused = generate(true, false);
    ASSERT_TRUE(reused.ok);
    // Still eight: the records written by the rebuild let the next normal run translate nothing.
    EXPECT_EQ(translated().size(), 8u);
}

// Each input of a profile's key, changed after a first run, makes exactly the profiles that depend on it
// translate again, and says why.
TEST_F(TranslateTest, ChangedInputsRegenerateTheProfilesThatUseThem) {
    struct Case {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> regenerated;
        const char* reason;
    } cases[] = {
        {"disc file",
         [this] { write(player() / translationProfiles[2].input, "new code"); },
         {"ovl01"},
         "generation inputs or producer changed"},
        {"configuration",
         [this] {
             // An opt line changes ovl00's configuration while keeping the keys the recompiler
             // reads.
             write(release() / translationProfiles[1].config,
                   "name = \"ovl00\"\ninput = \"\"\noutput = \"\"\nghidra_output = \"\"\nopt = 2\n");
         },
         {"ovl00"},
         "generation inputs or producer changed"},
        {"function map",
         [this] { write(release() / translationProfiles[3].functionMap, "address\n0x1,4,g\n"); },
         {"ovl02"},
         "generation inputs or producer changed"},
        {"translator dependency", [this] { write(release() / "tools/fake.tables", "tables 2"); }, kAll,
         "generation inputs or producer changed"},
        {"generated file",
         [this] { write(player() / translationProfiles[0].output / "extra.h", ""); },
         {"main"},
         "generated output is missing, modified or contains stale files"},
    };
    // Each run records everything again, so it is the baseline of the next case.
    ASSERT_TRUE(generate(true, false).ok);
    // calls.log is removed before each case so translated() shows only that case's run. A changed
    // recompiler dependency file reaches all four profiles, while an extra file in main's
    // published output reaches only main, with a different reason.
    for (const auto& c : cases) {
        fs::remove(release() / "calls.log");
        c.change();
        Outcome run = generate(true, false);
        ASSERT_TRUE(run.ok) << c.what << ": " << run.error;
        EXPECT_EQ(translated(), c.regenerated) << c.what;
        for (const std::string& profile : c.regenerated)
            EXPECT_EQ(stages(run, profile, "generation: "),
                      std::vector<std::string>{std::string("generation: ") + c.reason})
                << c.what;
    }
}

// The no-listing file makes the dependency listing print an unrecognised line. Every profile is
// still translated, but no record is written, the planted one is deleted, and the listing's output
// is kept in producer.log.
TEST_F(TranslateTest, UnusableIdentityListingStillTranslatesWithoutRecords) {
    write(release() / "tools" / "no-listing", "");
    write(record("ovl00"), "a stale record\n");
    Outcome run = generate(true, false);
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(translated(), kAll);
    for (const std::string& profile : kAll) {
        EXPECT_EQ(stages(run, profile, "generation: "),
                  std::vector<std::string>{"generation: translator dependency identity unavailable"});
        EXPECT_FALSE(fs::exists(record(profile))) << "a record that cannot be proven again is removed";
    }
    EXPECT_NE(read(logs() / "producer.log").find("no identity here"), std::string::npos);
}

// A rebuild deletes each record before the output changes, so a failure leaves the failed profile without
// one, while profiles not reached keep theirs.
TEST_F(TranslateTest, FailingRecompilerNamesProfileExitCodeAndLog) {
    ASSERT_TRUE(generate(true, false).ok);
    fs::remove(release() / "calls.log");
    // After a full first run, a rebuild is made to fail on ovl01 with exit code 3.
    behave("ovl01", "exit 3");
    Outcome run = generate(true, true);
    ASSERT_FALSE(run.ok);
    EXPECT_EQ(run.error, "the recompiler failed on ovl01 (exit 3); see " + (logs() / "ovl01.log").string());
    // ovl02 is never reached: translation stops at the first failure.
    EXPECT_EQ(translated(), (std::vector<std::string>{"main", "ovl00", "ovl01"}));
    const std::string log = read(logs() / "ovl01.log");
    EXPECT_NE(log.find("cannot translate ovl01"), std::string::npos);
    // The earlier successful run printed analysis lines into this log, so their absence shows the
    // log is replaced on each run.
    EXPECT_EQ(log.find("analysis"), std::string::npos) << "the log holds this run only";
    // ovl00's record was rewritten by the rebuild, ovl01's was deleted before translating, and
    // ovl02 keeps the record from the first run.
    EXPECT_TRUE(fs::exists(record("ovl00")));
    EXPECT_FALSE(fs::exists(record("ovl01")));
    EXPECT_TRUE(fs::exists(record("ovl02")));
    for (const auto& line : timingLines(run.timing))
        if (line.stage == "translator_child" && line.profile == "ovl01" && line.event == "end") {
            EXPECT_EQ(line.result, "failed");
        }
}

TEST_F(TranslateTest, MissingOrEmptyConfiguration) {
    // The empty string is written first; the null entry then removes the file, and both must give
    // the same error.
    for (const char* content : {static_cast<const char*>(""), static_cast<const char*>(nullptr)}) {
        if (content)
            write(release() / translationProfiles[1].config, content);
        else
            fs::remove(release() / translationProfiles[1].config);
        Outcome run = generate(true, false);
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.error, "missing recompiler configuration recomp/verdax/overlays/ovl00/ovl00.toml");
    }
}

TEST_F(TranslateTest, RecompilerThatCannotStart) {
    const fs::path missing = release() / "tools" / "absent";
    setup::CodegenOptions options;
    std::string error;
    setup::StepEnvironment absent = environment();
    absent.release.recompiler = missing;
    EXPECT_FALSE(setup::generateCode(player(), options, absent, error));
    // Only the start of the error is checked, by rfind at position 0, so the text after the path
    // may vary.
    EXPECT_EQ(error.rfind("cannot start " + missing.string(), 0), 0u) << error;
}

TEST_F(TranslateTest, InputChangedDuringGenerationIsNotRecorded) {
    // The recompiler appends a byte to main's input while it runs. The run fails, main gets no
    // record, and no later profile is translated.
    behave("main", "change-input");
    Outcome run = generate(true, false);
    ASSERT_FALSE(run.ok);
    EXPECT_EQ(run.error, "translation inputs changed during generation");
    EXPECT_FALSE(fs::exists(record("main")));
    EXPECT_EQ(translated(), std::vector<std::string>{"main"});
}

// ovl00's recompiler starts a sleeping child and waits on it. On its analysis event the observer
// reads the child's id from hang.pid and cancels, and that child must be gone afterwards. main's
// record, written earlier, remains.
TEST_F(TranslateTest, CancelWhileTranslatingEndsTheRecompilerAndItsChildren) {
    behave("ovl00", "hang");
    std::atomic<bool> cancel{false};
    unsigned long sleeper = 0;
    Outcome run = generate(true, false, &cancel, [&](const setup::CodegenProgress& event) {
        if (event.profile == "ovl00" && event.stage == "analysis") {
            std::ifstream(release() / "hang.pid") >> sleeper;
            cancel = true;
        }
    });
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.error, "cancelled");
    // A zero id would mean the event never came and processGone would prove nothing.
    ASSERT_GT(sleeper, 0);
    EXPECT_TRUE(processGone(sleeper)) << "the recompiler's own child is still there";
    EXPECT_FALSE(fs::exists(record("ovl00")));
    EXPECT_TRUE(fs::exists(record("main")));
    for (const auto& line : timingLines(run.timing))
        if (line.stage == "translator_child" && line.profile == "ovl00" && line.event == "end") {
            EXPECT_EQ(line.result, "cancelled");
        }
}

TEST_F(TranslateTest, ProfileCallbackCancels) {
    setup::CodegenOptions options;
    options.useCache = true;
    std::string error;
    // Returning false stops the run as cancelled; allowing only index 0 lets main through and
    // refuses ovl00.
    options.onProfile = [](const char*, std::size_t index, std::size_t) { return index < 1; };
    EXPECT_FALSE(setup::generateCode(player(), options, environment(), error));
    EXPECT_EQ(error, "cancelled");
    EXPECT_EQ(translated(), std::vector<std::string>{"main"});
}

TEST_F(TranslateTest, EmptyOutputCannotBeRecorded) {
    // ovl02's recompiler exits successfully without writing anything, and empty output must not be
    // recorded.
    behave("ovl02", "empty");
    Outcome run = generate(true, false);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.error, "cannot cache empty generated output");
}

// The recompiler works in the release folder, so folders given relative to the current folder must
// reach it as the same places.
TEST_F(TranslateTest, RelativeFoldersNameTheSamePlaces) {
    const fs::path previous = fs::current_path();
    fs::current_path(root());
    setup::CodegenOptions options;
    options.useCache = true;
    std::string error;
    setup::StepEnvironment relative;
    relative.release.root = "release";
    relative.release.recompiler = fs::relative(translator(), root());
    relative.logs = "logs";
    const bool ok = setup::generateCode("player", options, relative, error);
    // The previous folder is restored before any assertion, because a failing ASSERT returns at
    // once and would leave later tests in root().
    fs::current_path(previous);
    ASSERT_TRUE(ok) << error;
    EXPECT_TRUE(fs::exists(player() / translationProfiles[0].output / "src/main.cpp"));
    EXPECT_TRUE(fs::exists(record("ovl02")));
}

TEST_F(TranslateTest, WithoutPlayerFolderEverythingIsInTheRelease) {
    // With an empty player path the inputs must sit in the release, and the published output and
    // records also land under it.
    for (const auto& profile : translationProfiles) write(release() / profile.input, "code");
    setup::CodegenOptions options;
    options.useCache = true;
    std::string error;
    ASSERT_TRUE(setup::generateCode({}, options, environment(), error)) << error;
    EXPECT_TRUE(fs::exists(release() / translationProfiles[3].output / "src/ovl02.cpp"));
    EXPECT_TRUE(fs::exists(release() / "cache/generation/main.record"));
}

}  // namespace
}  // namespace verdax::testing
