// The lift step in a real setup run on the demo disc's installed files: both VU units under the generation
// cache, the IOP modules on every run, the log lines, timing stages and cancellation.
#include <gtest/gtest.h>

#include <regex>

#include "setup/lift/lift_step.h"
#include "tests/support/test_files.h"
#include "tests/support/timing_lines.h"
#include "tests/support/tool_run.h"
#include "tests/run/run_fixture.h"

namespace verdax::setup::testing {
namespace {

using verdax::testing::member;
using verdax::testing::TempFolder;
using verdax::testing::TimingLine;

// The demo disc's files as an installation holds them, made once for the suite.
const fs::path& demoGame() {
    // The function-local static is made once for the whole suite. folder is static too, so the
    // generated files last until the program ends.
    static const fs::path game = [] {
        static TempFolder folder;
        // demo_discgen is given a folder for the discs and, after --files, a folder for the
        // installed files; the game is read from files/verdax.
        const std::vector<std::string> arguments{(folder.path() / "discs").string(), "--files",
                                                 (folder.path() / "files").string()};
        const verdax::testing::ToolRun made =
            verdax::testing::runProgram(fs::path(VERDAX_BUILD_DIR) / "demo_discgen", arguments);
        // EXPECT and not ASSERT, because this lambda must return a path; a failure is reported and
        // the path is still returned.
        EXPECT_EQ(made.status, 0) << made.output;
        return folder.path() / "files" / "verdax";
    }();
    return game;
}

struct Outcome {
    // ok is the value returned by wait, and status is read once the run has ended.
    bool ok = false;
    SetupStatus status;
    std::vector<TimingLine> timing;  // the run's timing lines

    bool logged(const std::string& line) const {
        // Lines must match a log entry exactly; a prefix does not count.
        return std::find(status.log.begin(), status.log.end(), line) != status.log.end();
    }
    // The end line of a stage (with the profile when given); a line with no event when there is none.
    TimingLine end(const std::string& stage, const std::string& profile = "") const {
        // The first end line of the stage is taken. An empty profile matches any profile.
        for (const TimingLine& line : timing)
            if (line.stage == stage && line.event == "end" && (profile.empty() || line.profile == profile))
                return line;
        // A default TimingLine has an empty event, which tests compare with "" to show that a
        // stage never ended.
        return {};
    }
    std::string result(const std::string& stage, const std::string& profile = "") const {
        return end(stage, profile).result;
    }
    // A field or count of a stage's end line, "" when absent.
    std::string member(const std::string& stage, const std::string& profile, const std::string& name) const {
        // The search goes through end, so a stage with no end line gives "".
        return verdax::testing::member(end(stage, profile), name);
    }
};

class LiftStep : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        fs::create_directories(dataDir / "game");
        // Each test gets a fresh copy of the demo game at dataDir/game/verdax, so no test sees
        // files another one changed.
        fs::copy(demoGame(), game(), fs::copy_options::recursive);
        effects.expansionInstalled = true;
    }

    fs::path game() const { return dataDir / "game" / "verdax"; }
    // These match the data folder's map: the published output is recomp/verdax/<unit> and the
    // record is cache/generation/<unit>.record.
    fs::path published(const std::string& unit) const { return dataDir / "recomp" / "verdax" / unit; }
    fs::path record(const std::string& unit) const { return dataDir / "cache" / "generation" / (unit + ".record"); }

    Outcome run(bool useCache, const LiftStepServices& services = {}, bool rebuild = false,
                const std::function<void(SetupRun&)>& prepare = {}) {
        SetupOptions o = options();
        o.useCache = useCache;
        o.rebuild = rebuild;
        // Each run writes to its own log folder, logs-1, logs-2 and so on, so the timing lines
        // read back belong only to that run.
        o.logDir = base / ("logs-" + std::to_string(++runs));
        SetupSteps steps = passingSteps();
        // services is captured by value, so the lambda still holds it while the run executes after
        // this call returns.
        steps.lift = [services](const SetupOptions& options, const StepEnvironment& context, std::string& error) {
            return translateVu(options, context, error, services);
        };
        std::unique_ptr<SetupRun> setupRun = makeRun(o, steps);
        // The prepare hook runs before start, which lets the cancel test hold the SetupRun before
        // any step begins.
        if (prepare) prepare(*setupRun);
        setupRun->start();
        Outcome outcome;
        outcome.ok = setupRun->wait();
        outcome.status = setupRun->status();
        outcome.timing = verdax::testing::timingLines(read(timingFile(o.logDir)));
        return outcome;
    }

    // Relative path -> (bytes, modification time) of every file below a folder.
    static std::map<std::string, std::pair<std::string, fs::file_time_type>> snapshot(const fs::path& folder) {
        std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                files[fs::relative(entry.path(), folder).string()] = {read(entry.path()), entry.last_write_time()};
        return files;
    }

    int runs = 0;
};

TEST_F(LiftStep, WithoutTheCacheBothUnitsAreGeneratedEveryTimeAndNoRecordIsTouched) {
    fs::create_directories(record("vu1").parent_path());
    // A record that cannot be parsed is planted to show that, with reuse off, records are neither
    // read nor rewritten.
    std::ofstream(record("vu1")) << "not a record";
    // Two passes show that generation happens on every run, not only the first.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const Outcome outcome = run(false);
        ASSERT_TRUE(outcome.ok) << outcome.status.error;
        EXPECT_TRUE(outcome.logged("vu1: generating (producer identity unavailable)"));
        EXPECT_TRUE(outcome.logged("vu0: generating (producer identity unavailable)"));
        // With the cache off, validation reports "reuse disabled" and no input key, even though
        // the log line gives "producer identity unavailable".
        EXPECT_EQ(outcome.member("cache_validation", "vu1", "reason"), "reuse disabled");
        EXPECT_EQ(outcome.member("cache_validation", "vu1", "input_key"), "unavailable");
        // An empty event means the cache_publish stage never ended, so nothing was published to
        // the cache.
        EXPECT_EQ(outcome.end("cache_publish").event, "");
    }
    EXPECT_EQ(read(record("vu1")), "not a record");
    EXPECT_FALSE(fs::exists(record("vu0")));
    EXPECT_TRUE(fs::exists(published("vu1") / "verdax_vu1_lifted.cpp"));
    EXPECT_TRUE(fs::exists(published("vu1") / "verdax_vu1_unit_000.cpp"));
    EXPECT_TRUE(fs::exists(published("vu1") / "verdax_vu1_sources.txt"));
    // The vu0 folder holds exactly one file, its lifted source, while vu1 also has a unit file and
    // a list of its sources.
    EXPECT_EQ(snapshot(published("vu0")).size(), 1u);
    EXPECT_TRUE(fs::exists(published("vu0") / "verdax_vu0_lifted.cpp"));
    EXPECT_TRUE(fs::exists(published("iop") / "iop_registry.cpp"));
    // The build-setup work folders of the three parts are not left behind after the run.
    EXPECT_FALSE(fs::exists(dataDir / "build-setup" / "vu1"));
    EXPECT_FALSE(fs::exists(dataDir / "build-setup" / "vu0"));
    EXPECT_FALSE(fs::exists(dataDir / "build-setup" / "iop"));
}

TEST_F(LiftStep, AValidRecordIsReusedWithoutWritingTheOutput) {
    // The first cached run finds no record, so it generates both units, publishes them and writes
    // their records.
    const Outcome first = run(true);
    ASSERT_TRUE(first.ok) << first.status.error;
    EXPECT_TRUE(first.logged("vu1: generating (no completed generation record)"));
    EXPECT_TRUE(first.logged("vu0: generating (no completed generation record)"));
    EXPECT_EQ(first.result("vu1"), "success");
    EXPECT_EQ(first.result("cache_publish", "vu1"), "success");
    EXPECT_EQ(first.result("vu1_generate"), "success");
    EXPECT_EQ(first.result("vu1_write"), "success");
    EXPECT_EQ(first.result("iop"), "success");
    // The translator's own status lines reach the setup log.
    EXPECT_TRUE(first.logged("Translating lift_opening_dd3d_02a0 (PC=0x02a0, len=160B)..."));
    ASSERT_TRUE(fs::exists(record("vu1")));
    ASSERT_TRUE(fs::exists(record("vu0")));

    // Snapshots taken before the second run let it prove that a cache hit writes nothing.
    const auto vu1Before = snapshot(published("vu1")), vu0Before = snapshot(published("vu0"));
    const Outcome second = run(true);
    ASSERT_TRUE(second.ok) << second.status.error;
    for (const char* unit : {"vu1", "vu0"}) {
        SCOPED_TRACE(unit);
        EXPECT_TRUE(second.logged(std::string(unit) + ": verified unchanged generation inputs and complete output"));
        EXPECT_EQ(second.result(unit), "cache_hit");
        const TimingLine validation = second.end("cache_validation", unit);
        // The counts hold exactly one entry, one hit.
        EXPECT_EQ(validation.counts, (std::map<std::string, std::uint64_t>{{"hit", 1}}));
        // Both the input key and the producer are 64 lowercase hex characters.
        EXPECT_TRUE(std::regex_match(member(validation, "input_key"), std::regex("[0-9a-f]{64}")));
        EXPECT_TRUE(std::regex_match(second.member(unit, "", "producer"), std::regex("[0-9a-f]{64}")));
        // No end line for the generate stage shows that generation did not run.
        EXPECT_EQ(second.end(std::string(unit) + "_generate").event, "");
    }
    EXPECT_EQ(snapshot(published("vu1")), vu1Before);
    EXPECT_EQ(snapshot(published("vu0")), vu0Before);
    // rfind at position 0 is a prefix test, so no log line may begin with "Translating".
    for (const std::string& line : second.status.log) EXPECT_EQ(line.rfind("Translating", 0), std::string::npos);
}

TEST_F(LiftStep, ADeletedOutputFileRegeneratesOnlyItsUnit) {
    ASSERT_TRUE(run(true).ok);
    // Deleting one output file makes only vu1 regenerate; vu0 stays a hit.
    fs::remove(published("vu1") / "verdax_vu1_unit_000.cpp");
    const Outcome outcome = run(true);
    ASSERT_TRUE(outcome.ok) << outcome.status.error;
    EXPECT_TRUE(outcome.logged("vu1: generating (generated output is missing, modified or contains stale files)"));
    EXPECT_TRUE(outcome.logged("vu0: verified unchanged generation inputs and complete output"));
    EXPECT_TRUE(fs::exists(published("vu1") / "verdax_vu1_unit_000.cpp"));
    // A third run must find the regenerated vu1 as a hit, so the regeneration wrote a new record.
    EXPECT_EQ(run(true).result("vu1"), "cache_hit") << "the regenerated unit was recorded again";
}

TEST_F(LiftStep, AnotherProducerIdentityRegeneratesBoth) {
    ASSERT_TRUE(run(true).ok);
    LiftStepServices other;
    // A different producer identity changes the key of both units, so both are generated again.
    other.producerIdentity = [] { return std::string(64, 'b'); };
    const Outcome outcome = run(true, other);
    ASSERT_TRUE(outcome.ok) << outcome.status.error;
    EXPECT_TRUE(outcome.logged("vu1: generating (generation inputs or producer changed)"));
    EXPECT_TRUE(outcome.logged("vu0: generating (generation inputs or producer changed)"));
    // The unit's end line reports the injected producer identity.
    EXPECT_EQ(outcome.member("vu1", "", "producer"), std::string(64, 'b'));
}

TEST_F(LiftStep, ReasonsWithoutAKey) {
    LiftStepServices unknown;
    // When the runtime inputs fail there is no key. The error text becomes the validation reason,
    // and no record is written.
    unknown.runtimeInputs = [](std::vector<CacheInput>&, std::string& error) {
        error = "VU producer runtime identity unavailable";
        return false;
    };
    Outcome outcome = run(true, unknown);
    ASSERT_TRUE(outcome.ok) << outcome.status.error;
    EXPECT_TRUE(outcome.logged("vu1: generating (producer identity unavailable)"));
    EXPECT_EQ(outcome.member("cache_validation", "vu1", "reason"), "VU producer runtime identity unavailable");
    EXPECT_FALSE(fs::exists(record("vu1")));

    // A rebuild with default services generates again by force and still writes a record.
    outcome = run(true, {}, true);
    ASSERT_TRUE(outcome.ok) << outcome.status.error;
    EXPECT_TRUE(outcome.logged("vu1: generating (explicit rebuild)"));
    EXPECT_TRUE(fs::exists(record("vu1"))) << "a rebuild records its output";
}

TEST_F(LiftStep, TheIopFolderIsWrittenEvenWhenBothUnitsAreReused) {
    ASSERT_TRUE(run(true).ok);
    const auto iop = snapshot(published("iop"));
    ASSERT_TRUE(iop.count("iop_registry.cpp"));
    // The registry file is deleted and a stale file is added before a run in which both units are
    // hits.
    fs::remove(published("iop") / "iop_registry.cpp");
    std::ofstream(published("iop") / "stale.cpp") << "stale";
    const Outcome outcome = run(true);
    ASSERT_TRUE(outcome.ok) << outcome.status.error;
    EXPECT_EQ(outcome.result("vu1"), "cache_hit");
    EXPECT_EQ(outcome.result("vu0"), "cache_hit");
    EXPECT_EQ(outcome.result("iop"), "success");
    const auto again = snapshot(published("iop"));
    // Equal sizes plus every old name being present mean the stale file was removed and the
    // registry came back.
    ASSERT_EQ(again.size(), iop.size());
    for (const auto& [name, file] : iop) EXPECT_EQ(again.at(name).first, file.first) << name;
    // The first name in map order is a module and not the registry, so its time must be unchanged,
    // which shows that unchanged files are left as they are.
    const std::string module = iop.begin()->first;
    EXPECT_NE(module, "iop_registry.cpp");
    EXPECT_EQ(again.at(module).second, iop.at(module).second) << module << ": unchanged files stay untouched";
}

TEST_F(LiftStep, CancelDuringAStatusLineEndsTheStep) {
    // current is set by the prepare hook before the run starts, so it is valid by the time the
    // generator logs.
    SetupRun* current = nullptr;
    int lines = 0;
    LiftStepServices cancelling;
    // The real generator is wrapped. Its log callback sets cancel on the second status line and
    // still passes that line on.
    cancelling.generateVu1 = [&](const fs::path& exe, std::string& source, std::string& error,
                                 const vu1lift::LiftLog& log, const vu1lift::StaticRegions& regions,
                                 std::map<std::string, std::string>* units) {
        return vu1lift::generateLiftedVu1(
            exe, source, error,
            [&](const std::string& line) {
                if (++lines == 2) current->cancel.store(true);
                log(line);
            },
            regions, units);
    };
    const Outcome outcome = run(true, cancelling, false, [&current](SetupRun& r) { current = &r; });
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.status.cancelled);
    EXPECT_FALSE(outcome.status.failed);
    // Exactly two lines show that no further status line was logged after the cancel.
    EXPECT_EQ(lines, 2);
    // Cancelled generation ends "incomplete", leaves no record and no published vu1, and vu0 never
    // ends.
    EXPECT_EQ(outcome.result("vu1_generate"), "incomplete");
    EXPECT_FALSE(fs::exists(record("vu1")));
    EXPECT_FALSE(fs::exists(published("vu1")));
    EXPECT_EQ(outcome.end("vu0").event, "");
}

}  // namespace
}  // namespace verdax::setup::testing
