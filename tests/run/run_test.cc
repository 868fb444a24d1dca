/*
 * Tests the setup run end to end against FakeRunEffects and scripted steps: the step table and
 * weighted overall progress, the exclusive data-folder lease, and whole runs that succeed, fail,
 * stop or are cancelled. Each run is started on its worker and then ended by wait() or a status
 * poll. The test then reads the status, setup.log and the one setup-timing record. Timing lines
 * are parsed to check the stage tree, which is each stage's parent id, and each stage's end
 * result, which endResults gathers into one map.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "setup/cache/cache_key.h"
#include "tests/run/run_fixture.h"
#include "tests/support/timing_lines.h"
#ifndef _WIN32
#include "tests/support/unprivileged.h"
#endif
#include "timing/timing_check.h"

namespace verdax::setup::testing {
namespace {

using verdax::testing::TimingLine;
using verdax::testing::timingLines;

// Maps each stage to the result on its end line. A stage that ended twice keeps the later result,
// and a stage that never ended is absent, which tests check with count.
std::map<std::string, std::string> endResults(const std::vector<TimingLine>& lines) {
    std::map<std::string, std::string> results;
    for (const auto& line : lines)
        if (line.event == "end") results[line.stage] = line.result;
    return results;
}

TEST(StepTable, NamesAndWeights) {
    struct Case {
        int value;
        const char* name;
        double weight;
    } cases[] = {{0, "Check the disc", 1},
                 {1, "Copy the game files", 12},
                 {2, "Translate the game code", 12},
                 {3, "Translate the VU1 code", 3},
                 {4, "Compile the game", 72},
                 {5, "Done", 0},
                 {6, "?", 0},
                 {-1, "?", 0}};
    // Values 6 and -1 name no step and must still give "?" and weight 0.
    for (const auto& c : cases) {
        EXPECT_STREQ(stepName(static_cast<Step>(c.value)), c.name);
        EXPECT_EQ(stepWeight(static_cast<Step>(c.value)), c.weight);
    }
}

TEST(OverallProgress, WeighsThePlan) {
    const std::vector<Step> full = {Step::Check, Step::Copy, Step::TranslateGame, Step::TranslateVu, Step::Compile};
    const std::vector<Step> noDisc = {Step::TranslateGame, Step::TranslateVu, Step::Compile};
    struct Case {
        std::vector<Step> plan;
        Step step;
        double fraction, expected;
    } cases[] = {
        {full, Step::Check, 0, 0},
        {full, Step::Copy, 0.5, 7.0 / 100},
        {full, Step::Compile, 1, 1},
        {full, Step::Compile, 7, 1},  // clamped
        {full, Step::TranslateVu, -3, 25.0 / 100},
        {full, Step::Done, 0, 1},
        {noDisc, Step::Check, 1, 0},  // steps outside the plan add nothing
        {noDisc, Step::Copy, 0.5, 0},
        {noDisc, Step::TranslateVu, 0.5, 13.5 / 87},
        {{}, Step::Compile, 0.5, 0},
        {{}, Step::Done, 0, 1},
        {{Step::Done}, Step::Done, 0, 1},  // no positive weight
        {{Step::Done}, Step::Compile, 1, 0},
    };
    // The full plan weighs 1+12+12+3+72 = 100. Copy at 0.5 gives (1 + 0.5*12)/100 = 0.07, and
    // TranslateVu at -3 clamps the fraction to 0, giving (1+12+12)/100. Without the disc steps the
    // total is 87, so TranslateVu at 0.5 gives (12 + 1.5)/87. Done gives 1 whatever the plan.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(overallProgress(c.plan, c.step, c.fraction), c.expected)
            << static_cast<int>(c.step) << " " << c.fraction;
}

TEST_F(RunFixture, LeaseIsExclusiveInThisAndAnotherProcess) {
    std::string error;
    // The lease folder need not exist beforehand; acquire leaves setup.lock inside it.
    auto first = SetupLease::acquire(dataDir / "deep", error);
    ASSERT_TRUE(first) << error;
    EXPECT_TRUE(fs::exists(dataDir / "deep" / "setup.lock"));
    // A second acquire in the same process fails while the first lease is held, with this fixed
    // message.
    EXPECT_FALSE(SetupLease::acquire(dataDir / "deep", error));
    EXPECT_EQ(error, "another setup is using this data directory, or it cannot be locked");

#ifndef _WIN32  // another process on Windows: tests/windows/lease_test.cc
    // The forked child tries the same lock and reports through its exit code: 7 means refused,
    // while 0 would mean the lock did not hold across processes.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string childError;
        // _exit rather than exit, so the child runs no atexit handlers and flushes no buffers it
        // shares with the parent.
        _exit(SetupLease::acquire(dataDir / "deep", childError) ? 0 : 7);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);
#endif

    // Dropping the lease must free the lock for a fresh acquire in the same folder.
    first.reset();
    EXPECT_TRUE(SetupLease::acquire(dataDir / "deep", error));
    EXPECT_TRUE(fs::exists(dataDir / "deep" / "setup.lock"));

    // An empty path fails with its own message.
    EXPECT_FALSE(SetupLease::acquire({}, error));
    EXPECT_EQ(error, "player data directory is empty");
}

#ifndef _WIN32  // folder permissions bind only an unprivileged POSIX user (tests/support/unprivileged.h)
// A folder where the lock file cannot be made is not a second setup: the message says which file and
// what the system said.
TEST_F(RunFixture, LeaseInAReadOnlyFolderNamesTheLockFile) {
    fs::create_directories(dataDir);
    // Read and search only, so a user these permissions bind cannot create the lock file inside.
    fs::permissions(dataDir, fs::perms::owner_read | fs::perms::owner_exec);
    std::string why;
    // Runs the acquire as an unprivileged user, since a privileged one would create the file
    // regardless. An empty result means that could not be arranged, and the reason is in why.
    const std::optional<std::string> outcome = verdax::testing::asUnprivilegedUser(
        base,
        [this] {
            std::string error;
            return SetupLease::acquire(dataDir, error) ? std::string("acquired") : error;
        },
        why);
    // Write access is given back before any skip or check, so the temporary folder can still be
    // removed.
    fs::permissions(dataDir, fs::perms::owner_all);
    if (!outcome) GTEST_SKIP() << why;
    // The message keeps the lease text and adds the lock file's path and the system error number.
    EXPECT_EQ(*outcome, "another setup is using this data directory, or it cannot be locked (" +
                            (dataDir / "setup.lock").string() + ": error " + std::to_string(EACCES) + ")");
}
#endif

TEST_F(RunFixture, FullRunWritesTheStageTree) {
    SetupOptions o = options();
    o.iso = base / "VERDAX.iso";
    o.baseIso = base / "VERD.iso";
    // Both images must exist as files, but their content is never read, because the fake effects
    // script the discs.
    std::ofstream(o.iso) << "image";
    std::ofstream(o.baseIso) << "image";
    auto run = makeRun(o, passingSteps());
    run->start();
    ASSERT_TRUE(run->wait());

    // Success shows as succeeded alone, at Done, with both progress values exactly 1.
    SetupStatus status = run->status();
    EXPECT_TRUE(status.succeeded);
    EXPECT_FALSE(status.running || status.failed || status.cancelled);
    EXPECT_EQ(status.step, Step::Done);
    EXPECT_EQ(status.overall, 1.0);
    EXPECT_EQ(status.stepProgress, 1.0);
    // With no build folder set, the game is found in the data folder's build folder.
    EXPECT_EQ(status.game, gameExecutable(dataDir / "build"));
    EXPECT_EQ(status.plan,
              (std::vector<Step>{Step::Check, Step::Copy, Step::TranslateGame, Step::TranslateVu, Step::Compile}));
    EXPECT_GT(status.elapsed, 0);
    // Both images are opened before either is extracted, and each reader closes before its install
    // marker is written.
    EXPECT_EQ(effects.calls,
              (std::vector<std::string>{"open VERDAX.iso", "open VERD.iso", "extract verdax", "close", "marker verdax",
                                        "extract verd", "close", "marker verd"}));
    const std::vector<std::string> expectedLog = {"== Check the disc",
                                                  "VERDAX.iso: Verdmoor Ascent (PAL)",
                                                  "VERD.iso: Verdmoor (PAL, for Carryover)",
                                                  "== Copy the game files",
                                                  "copied Verdmoor Ascent (PAL) to game/verdax",
                                                  "copied Verdmoor (PAL, for Carryover) to game/verd",
                                                  "== Translate the game code",
                                                  "ran profile_main",
                                                  "== Translate the VU1 code",
                                                  "ran vu1",
                                                  "== Compile the game",
                                                  "ran configure"};
    EXPECT_EQ(status.log, expectedLog);
    // setup.log holds the same lines as the status, each ended by a newline.
    EXPECT_EQ(read(dataDir / "logs" / "setup.log"), [&] {
        std::string all;
        for (const auto& line : expectedLog) all += line + "\n";
        return all;
    }());

    // The timing record lies somewhere below logs, so timingFile searches the whole tree.
    const fs::path timing = timingFile(dataDir / "logs");
    ASSERT_FALSE(timing.empty());
    const std::string text = read(timing);
    std::size_t lines = 0, badLine = 0;
    std::string error;
    // The whole timing file must pass the timing checker; on failure, badLine and error say where
    // and why.
    EXPECT_TRUE(kelvane::timing::checkTimingText(text, lines, badLine, error)) << badLine << ": " << error;

    auto parsed = timingLines(text);
    ASSERT_FALSE(parsed.empty());
    // The first line is the root setup stage, with no parent and at time 0.
    EXPECT_EQ(parsed.front().stage, "setup");
    EXPECT_EQ(parsed.front().parent, 0u);
    EXPECT_EQ(parsed.front().at, 0);
    std::map<std::string, std::uint64_t> ids, parents;
    for (const auto& line : parsed) {
        if (line.event == "begin") {
            ids[line.stage] = line.id;
            parents[line.stage] = line.parent;
        }
    }
    const std::uint64_t setup = ids["setup"];
    // Each step's own stage hangs under setup, and the stages the passing steps open hang under
    // their step's stage, so the environment's parent points at the step stage.
    for (const char* stage : {"check", "extract", "generate", "vu", "native_build"})
        EXPECT_EQ(parents[stage], setup) << stage;
    EXPECT_EQ(parents["profile_main"], ids["generate"]);
    EXPECT_EQ(parents["vu1"], ids["vu"]);
    EXPECT_EQ(parents["configure"], ids["native_build"]);
    for (const auto& [stage, result] : endResults(parsed)) EXPECT_EQ(result, "success") << stage;
    // An unpackaged run records the release as development, together with the VU producer
    // identity.
    EXPECT_NE(text.find("\"fields\":{\"release\":\"development\",\"vu_producer\":\"" +
                        std::string(vuProducerIdentity()) + "\"}"),
              std::string::npos);
}

TEST_F(RunFixture, InstalledDiscSkipsCheckAndCopy) {
    // With the expansion disc reported as installed, no image is given and the plan starts at the
    // translation steps.
    effects.expansionInstalled = true;
    auto run = makeRun(options(), passingSteps());
    run->start();
    ASSERT_TRUE(run->wait());
    SetupStatus status = run->status();
    EXPECT_EQ(status.plan, (std::vector<Step>{Step::TranslateGame, Step::TranslateVu, Step::Compile}));
    // No disc is opened, extracted or marked.
    EXPECT_TRUE(effects.calls.empty());
    ASSERT_GE(status.log.size(), 2u);
    EXPECT_EQ(status.log[1], "using the installed files of Verdmoor Ascent (PAL)");
}

TEST_F(RunFixture, InstallOnlyStopsAfterTheCopy) {
    SetupOptions o = options();
    o.installOnly = true;
    o.iso = base / "VERDAX.iso";
    std::ofstream(o.iso) << "image";
    SetupSteps never;
    auto run = makeRun(o, never);  // empty step functions would throw if called
    run->start();
    ASSERT_TRUE(run->wait());
    EXPECT_EQ(run->status().plan, (std::vector<Step>{Step::Check, Step::Copy}));
    // Without the translate and compile steps, all of the plan's weight is in Check and Copy, so
    // overall still reaches 1.
    EXPECT_EQ(run->status().overall, 1.0);
    // Only the expansion image is given, so its marker is the last disc call.
    EXPECT_EQ(effects.calls.back(), "marker verdax");
}

TEST_F(RunFixture, ImageProblemsFailTheCheck) {
    const fs::path image = base / "VERDAX.iso";
    struct Case {
        const char* what;
        std::size_t discCount;
        bool exists, openFails, identifyFails;
        std::string error;
    } cases[] = {
        {"no disc table", 0, true, false, false, "Check the disc: no disc to check against"},
        {"missing image", 2, false, false, false,
         "Check the disc: the disc image " + image.string() + " does not exist"},
        {"not an image", 2, true, true, false,
         "Check the disc: " + image.string() + " is not a disc image (no primary volume descriptor)"},
        {"another disc", 2, true, false, true,
         "Check the disc: VERDAX.iso is not Verdmoor Ascent (PAL): SLES_000.01 is missing"},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty base, so timingFile finds only this case's record.
        fs::remove_all(base);
        fs::create_directories(base);
        if (c.exists) std::ofstream(image) << "image";
        effects.openFails = c.openFails;
        effects.identifyFails = c.identifyFails;
        SetupOptions o = options();
        // The table size varies per case; a size of 0 leaves nothing to check against.
        o.discs = effects.table(c.discCount);
        o.iso = image;
        auto run = makeRun(o, passingSteps());
        run->start();
        EXPECT_FALSE(run->wait()) << c.what;
        SetupStatus status = run->status();
        EXPECT_TRUE(status.failed) << c.what;
        EXPECT_EQ(status.error, c.error);
        auto parsed = timingLines(read(timingFile(dataDir)));
        // A failed check leaves its stage incomplete, while the setup stage ends as failed.
        EXPECT_EQ(endResults(parsed)["check"], "incomplete") << c.what;
        EXPECT_EQ(endResults(parsed)["setup"], "failed") << c.what;
    }
}

TEST_F(RunFixture, SecondRunOnTheSameDataFolderFailsAtOnce) {
    std::string error;
    // Holding the lease here makes the data folder busy before the run starts.
    auto held = SetupLease::acquire(dataDir, error);
    ASSERT_TRUE(held) << error;
    effects.expansionInstalled = true;
    auto run = makeRun(options(), passingSteps());
    run->start();
    EXPECT_FALSE(run->wait());
    SetupStatus status = run->status();
    EXPECT_TRUE(status.failed);
    EXPECT_FALSE(status.running);
    // The error carries the Check prefix even though the installed disc needs no check, and no
    // system detail is appended.
    EXPECT_EQ(status.error, "Check the disc: another setup is using this data directory, or it cannot be locked");
}

TEST_F(RunFixture, StepWithoutAReasonStopsTheRun) {
    effects.expansionInstalled = true;
    SetupSteps steps = passingSteps();
    bool lifted = false;
    // Returning false with an empty error must stop the run with the word stopped.
    steps.generate = [](const SetupOptions&, const StepEnvironment&, std::string&) { return false; };
    steps.lift = [&lifted](const SetupOptions&, const StepEnvironment&, std::string&) { return lifted = true; };
    auto run = makeRun(options(), steps);
    run->start();
    EXPECT_FALSE(run->wait());
    EXPECT_EQ(run->status().error, "Translate the game code: stopped");
    EXPECT_FALSE(lifted);
    auto results = endResults(timingLines(read(timingFile(dataDir))));
    EXPECT_EQ(results["generate"], "failed");
    EXPECT_EQ(results["setup"], "failed");
    // The lift step's stage vu never begins, so it has no end line.
    EXPECT_EQ(results.count("vu"), 0u);
}

TEST_F(RunFixture, StepErrorNamesTheStep) {
    effects.expansionInstalled = true;
    SetupSteps steps = passingSteps();
    steps.build = [](const SetupOptions&, const StepEnvironment&, fs::path&, std::string& error) {
        error = "configuring the build failed; see build.log";
        return false;
    };
    auto run = makeRun(options(), steps);
    run->start();
    EXPECT_FALSE(run->wait());
    SetupStatus status = run->status();
    EXPECT_EQ(status.error, "Compile the game: configuring the build failed; see build.log");
    // A failed build leaves no game path and keeps overall below 1.
    EXPECT_TRUE(status.game.empty());
    EXPECT_LT(status.overall, 1.0);
}

TEST_F(RunFixture, CancellingDuringAnyStepIsNotAFailure) {
    for (Step cancelIn : {Step::Copy, Step::TranslateGame, Step::TranslateVu, Step::Compile}) {
        // Each pass clears the data folder, so a single timing record and a free lease are found.
        fs::remove_all(dataDir);
        // The step waits until the front end cancels, as a long step would.
        auto waitForCancel = [](const StepEnvironment& context, std::string& error) {
            while (!context.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            error = "cancelled";
            return false;
        };
        SetupSteps steps = passingSteps();
        if (cancelIn == Step::TranslateGame)
            steps.generate = [&](const SetupOptions&, const StepEnvironment& c, std::string& e) {
                return waitForCancel(c, e);
            };
        if (cancelIn == Step::TranslateVu)
            steps.lift = [&](const SetupOptions&, const StepEnvironment& c, std::string& e) {
                return waitForCancel(c, e);
            };
        if (cancelIn == Step::Compile)
            steps.build = [&](const SetupOptions&, const StepEnvironment& c, fs::path&, std::string& e) {
                return waitForCancel(c, e);
            };
        SetupOptions o = options();
        o.iso = base / "VERDAX.iso";
        std::ofstream(o.iso) << "image";
        // For Copy, the wait happens inside the fake extract, which keeps reporting progress until
        // the progress callback returns false.
        effects.extractWaitsForCancel = cancelIn == Step::Copy;
        auto run = makeRun(o, steps);
        run->start();
        while (run->status().step != cancelIn) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        run->cancel.store(true);
        EXPECT_FALSE(run->wait());
        SetupStatus status = run->status();
        EXPECT_TRUE(status.cancelled) << stepName(cancelIn);
        EXPECT_FALSE(status.failed) << stepName(cancelIn);
        EXPECT_FALSE(status.running);
        // A cancelled run reports no error, even though the waiting step set one.
        EXPECT_EQ(status.error, "") << stepName(cancelIn);
        auto results = endResults(timingLines(read(timingFile(dataDir))));
        EXPECT_EQ(results["setup"], "cancelled") << stepName(cancelIn);
    }
}

TEST_F(RunFixture, CancelAfterTheLastStepStillCancels) {
    effects.expansionInstalled = true;
    SetupSteps steps = passingSteps();
    SetupRun* self = nullptr;
    steps.build = [&self](const SetupOptions&, const StepEnvironment&, fs::path& game, std::string&) {
        // The build succeeds but sets cancel on its way out, and the run must still end cancelled
        // rather than succeeded.
        self->cancel.store(true);
        game = "verdax";
        return true;
    };
    auto run = makeRun(options(), steps);
    // Set before start, so the build step can reach the run when the worker calls it.
    self = run.get();
    run->start();
    EXPECT_FALSE(run->wait());
    EXPECT_TRUE(run->status().cancelled);
    EXPECT_FALSE(run->status().succeeded);
}

TEST_F(RunFixture, StatusKeepsTheLast200LogLinesAndTheFileKeepsAll) {
    effects.expansionInstalled = true;
    SetupSteps steps = passingSteps();
    steps.generate = [](const SetupOptions&, const StepEnvironment& context, std::string&) {
        // 250 lines, more than the 200 the status keeps.
        for (int i = 0; i < 250; ++i) context.log("line " + std::to_string(i));
        return true;
    };
    auto run = makeRun(options(), steps);
    run->start();
    ASSERT_TRUE(run->wait());
    SetupStatus status = run->status();
    ASSERT_EQ(status.log.size(), 200u);
    // 4 lines before the step, 250 of it, 4 after: the first 58 are gone.
    EXPECT_EQ(status.log.front(), "line 54");
    EXPECT_EQ(status.log.back(), "ran configure");
    const std::string file = read(dataDir / "logs" / "setup.log");
    // The file is not trimmed: 4 + 250 + 4 = 258 lines, starting with the lines the status
    // dropped.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 258);
    EXPECT_EQ(file.rfind("== Check the disc\nusing the installed files of Verdmoor Ascent (PAL)\n"
                         "== Copy the game files\n== Translate the game code\nline 0\n",
                         0),
              0u);
}

TEST_F(RunFixture, OverallNeverFallsAndReachesOneOnlyAtSuccess) {
    effects.expansionInstalled = true;
    std::vector<double> seen;
    SetupRun* self = nullptr;
    auto report = [&](const StepEnvironment& context, std::vector<double> fractions) {
        for (double f : fractions) {
            context.progress(f, "working");
            // Overall is read right after each report, so every fraction leaves one sample.
            seen.push_back(self->status().overall);
        }
    };
    SetupSteps steps;
    steps.generate = [&](const SetupOptions&, const StepEnvironment& c, std::string&) {
        report(c, {0.9, 0.1, 1.0});
        return true;
    };
    steps.lift = [&](const SetupOptions&, const StepEnvironment& c, std::string&) {
        report(c, {0.2, 0.0, 2.0});
        return true;
    };
    steps.build = [&](const SetupOptions&, const StepEnvironment& c, fs::path& game, std::string&) {
        report(c, {0.5, 0.4, 1.0, 1.0});
        game = "verdax";
        return true;
    };
    auto run = makeRun(options(), steps);
    self = run.get();
    run->start();
    ASSERT_TRUE(run->wait());
    // That is 3 samples from generate, 3 from lift and 4 from build.
    ASSERT_EQ(seen.size(), 10u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // Weights without the disc steps total 87, so generate at 0.9 gives 0.9*12/87. Its next report
    // of 0.1 would lower that, so overall holds.
    EXPECT_DOUBLE_EQ(seen[0], 0.9 * 12 / 87);
    EXPECT_DOUBLE_EQ(seen[1], 0.9 * 12 / 87);
    // Lift ends at 2.0, clamped to 1, giving 15/87, and build at 0.5 adds 36. Build's reports of
    // 1.0 are held at 0.999999 until the run succeeds.
    EXPECT_DOUBLE_EQ(seen[6], (15 + 0.5 * 72) / 87);
    EXPECT_EQ(seen.back(), 0.999999);
    EXPECT_EQ(run->status().overall, 1.0);
}

TEST_F(RunFixture, UnhealthyTimingStreamFailsTheRun) {
    effects.expansionInstalled = true;
    SetupOptions o = options();
    o.buildId = "demo-7";
    // A development tree with a build identifier: no package checks, but built-from.txt is written.
    fs::create_directories(dataDir / "build");
    std::ofstream(dataDir / "build" / "built-from.txt") << "old\n";
    SetupSteps steps = passingSteps();
    steps.lift = [](const SetupOptions&, const StepEnvironment& context, std::string&) {
        // Breaks the timing output stream mid-run; the error surfaces at Compile, the last step.
        context.session->out->setstate(std::ios::badbit);
        return true;
    };
    auto run = makeRun(o, steps);
    run->start();
    EXPECT_FALSE(run->wait());
    SetupStatus status = run->status();
    EXPECT_TRUE(status.failed);
    EXPECT_EQ(status.error, "Compile the game: writing setup timing evidence failed");
    // built-from.txt goes through atomicWrite, yet after the failure no such file is left, not
    // even the older one.
    EXPECT_EQ(effects.written, std::vector<std::string>{"built-from.txt"});
    EXPECT_FALSE(fs::exists(dataDir / "build" / "built-from.txt"));
    // The record cannot say that its end is missing; the log names it.
    const fs::path record = timingFile(dataDir / "logs");
    EXPECT_NE(read(record.parent_path() / "setup.log").find("the timing record " + record.string() +
                                                            " could not be written in full\n"),
              std::string::npos);
}

TEST_F(RunFixture, ReleaseRunLogsIntoItsOwnFolderAndRecordsTheBuild) {
    effects.expansionInstalled = true;
    SetupOptions o = options();
    o.buildId = "demo-7";
    o.packaged = true;
    fs::create_directories(dataDir / "build");
    std::ofstream(dataDir / "build" / "ready.record") << "stale\n";
    // A matching pair of identities lets the run count the package as unchanged.
    effects.identities = {std::string(64, '1'), std::string(64, '1')};
    const fs::path builder = dataDir / "builder";
    effects.builderCopy = builder;
    fs::path rootSeenByStep;
    fs::path releaseSeenByStep;
    SetupSteps steps = passingSteps();
    auto generate = steps.generate;
    steps.generate = [&](const SetupOptions& options, const StepEnvironment& context, std::string& error) {
        rootSeenByStep = context.release.root;
        releaseSeenByStep = options.layout.root;
        return generate(options, context, error);
    };
    auto run = makeRun(o, steps);
    run->start();
    ASSERT_TRUE(run->wait()) << run->status().error;
    // Both identities are of the release, never of the private copy.
    EXPECT_EQ(effects.identityRoots, (std::vector<fs::path>{root, root}));
    EXPECT_EQ(effects.builderCalls, (std::vector<std::pair<fs::path, fs::path>>{{root, dataDir}}));
    // Steps work on the builder copy through context.release, while the options still name the
    // release.
    EXPECT_EQ(rootSeenByStep, builder);
    EXPECT_EQ(releaseSeenByStep, root);
    // ready.record is overwritten with the identity, and built-from.txt holds the build id.
    EXPECT_EQ(read(dataDir / "build" / "ready.record"), std::string(64, '1') + "\n");
    EXPECT_EQ(read(dataDir / "build" / "built-from.txt"), "demo-7\n");
    const fs::path timing = timingFile(dataDir / "logs");
    // A packaged run logs into its own subfolder two levels below logs, with setup.log beside the
    // timing record.
    EXPECT_EQ(timing.parent_path().parent_path(), dataDir / "logs");
    EXPECT_TRUE(fs::exists(timing.parent_path() / "setup.log"));
    auto results = endResults(timingLines(read(timing)));
    for (const char* stage : {"package_identity", "builder_sync", "package_verify", "setup"})
        EXPECT_EQ(results[stage], "success") << stage;
}

TEST_F(RunFixture, ReleaseChangedDuringSetupIsNotReady) {
    effects.expansionInstalled = true;
    SetupOptions o = options();
    o.buildId = "demo-7";
    o.packaged = true;
    // The second identity differs from the first, so the run fails and writes no record.
    effects.identities = {std::string(64, '1'), std::string(64, '2')};
    effects.builderCopy = dataDir / "builder";
    auto run = makeRun(o, passingSteps());
    run->start();
    EXPECT_FALSE(run->wait());
    EXPECT_EQ(run->status().error, "Compile the game: package changed during setup");
    EXPECT_TRUE(effects.written.empty());
}

TEST_F(RunFixture, PackageFailuresStopBeforeTheDiscs) {
    effects.expansionInstalled = true;
    SetupOptions o = options();
    o.buildId = "demo-7";
    o.packaged = true;
    // An empty first identity fails the run with identityError, before the builder copy or any
    // disc step.
    effects.identities = {""};
    effects.identityError = "cannot read app/CMakeLists.txt";
    auto run = makeRun(o, passingSteps());
    run->start();
    EXPECT_FALSE(run->wait());
    SetupStatus status = run->status();
    EXPECT_EQ(status.error, "Check the disc: cannot read app/CMakeLists.txt");
    // The plan stays empty, since the failure comes before the plan is made.
    EXPECT_TRUE(status.plan.empty());
    auto results = endResults(timingLines(read(timingFile(dataDir / "logs"))));
    EXPECT_EQ(results["package_identity"], "failed");
    EXPECT_EQ(results.count("builder_sync"), 0u);
}

// A front end retries as soon as a run reads as finished: the data folder must be free by then, whatever
// the outcome. Polled as a front end polls, not joined, so the worker may still be winding down.
TEST_F(RunFixture, NextRunMayStartTheMomentARunReadsAsFinished) {
    enum class Outcome { Success, Failure, Cancel };
    effects.expansionInstalled = true;
    for (Outcome outcome : {Outcome::Success, Outcome::Failure, Outcome::Cancel}) {
        // Repeated to catch a race between the status turning not-running and the lease being
        // released.
        for (int attempt = 0; attempt < 25; ++attempt) {
            SetupSteps steps = passingSteps();
            if (outcome == Outcome::Failure) {
                steps.lift = [](const SetupOptions&, const StepEnvironment&, std::string& error) {
                    error = "lift failed";
                    return false;
                };
            } else if (outcome == Outcome::Cancel) {
                steps.lift = [](const SetupOptions&, const StepEnvironment& context, std::string&) {
                    while (!context.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    return false;
                };
            }
            auto first = makeRun(options(), steps);
            first->start();
            if (outcome == Outcome::Cancel) {
                while (first->status().step != Step::TranslateVu)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                first->cancel = true;
            }
            while (first->status().running) std::this_thread::yield();
            auto second = makeRun(options(), passingSteps());
            second->start();
            EXPECT_TRUE(second->wait()) << "attempt " << attempt << ": " << second->status().error;
            // Joined only after the second run, so the first worker's late teardown overlaps it.
            first->wait();
            const SetupStatus status = first->status();
            // The first run's outcome still matches its script after the second run has finished.
            EXPECT_EQ(status.succeeded, outcome == Outcome::Success);
            EXPECT_EQ(status.failed, outcome == Outcome::Failure);
            EXPECT_EQ(status.cancelled, outcome == Outcome::Cancel);
        }
    }
}

}  // namespace
}  // namespace verdax::setup::testing
