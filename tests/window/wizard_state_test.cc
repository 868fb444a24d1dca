// The wizard's frame decisions, on small xorriso-made discs, without a window.
#include "setup/window/wizard.h"

#include "tests/window/window_fixture.h"

namespace verdax::setup::testing {
namespace {

// Steps that succeed without doing any work: generate and lift return true at once, and build only
// reports the path gameExecutable gives for the effective build folder, so a run reaches its end
// within moments.
SetupSteps passingSteps() {
    SetupSteps steps;
    steps.generate = [](const SetupOptions&, const StepEnvironment&, std::string&) { return true; };
    // lift shares generate's always-true lambda, since both take the same arguments.
    steps.lift = steps.generate;
    steps.build = [](const SetupOptions& options, const StepEnvironment&, fs::path& game, std::string&) {
        game = gameExecutable(options.effectiveBuildDir());
        return true;
    };
    return steps;
}

// The translation step waits until the run is cancelled, so a test sees a busy run for as long as
// it likes.
SetupSteps holdingSteps() {
    // Starts from the passing steps, so only translation differs and lift and build still succeed.
    SetupSteps steps = passingSteps();
    // Polls cancelled() every 10 ms; returning false once cancelled is what ends the run, and the
    // cancel test below expects it to count as cancelled, not failed.
    steps.generate = [](const SetupOptions&, const StepEnvironment& context, std::string&) {
        while (!context.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return false;
    };
    return steps;
}

// Each test builds a WizardConfig pointing at its own release folder and the shared two-disc test
// table, then makes Wizards from it.
class WizardState : public ::testing::Test {
protected:
    // The images are only read, so the whole suite shares one set.
    static void SetUpTestSuite() { images = new TestImages(); }
    // Frees the shared images after the suite's last test; the reference members below are only
    // valid between SetUpTestSuite and this call.
    static void TearDownTestSuite() { delete images; }

    // Each test gets a subfolder named after itself under the shared image folder, so tests that
    // write a release do not touch one another's files.
    void SetUp() override {
        folder = images->folder / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(folder);
        config.options.layout.root = folder / "release";
        // The two-entry test table, expansion first and base second, which is why expansionDisc
        // and baseDisc take entries 0 and 1.
        config.options.discs = discs.table;
    }

    const DiscSpec* expansionDisc() const { return &discs.table[0]; }
    const DiscSpec* baseDisc() const { return &discs.table[1]; }

    // Set before any fixture object exists, since gtest runs SetUpTestSuite first, so the
    // references below always bind to live images.
    static inline TestImages* images = nullptr;
    const TestDiscs& discs = images->discs;
    const fs::path& expansionIso = images->expansionIso;
    const fs::path& baseIso = images->baseIso;
    const fs::path& foreignIso = images->foreignIso;
    const fs::path& notAnImage = images->notAnImage;
    fs::path folder;
    WizardConfig config;
};

// probe returns the matching table row or null and writes into text either the disc's name or the
// reason it is not usable.
TEST_F(WizardState, ProbeNamesTheDiscOrSaysWhyNot) {
    std::span<const DiscSpec> table(discs.table);
    std::string text;
    EXPECT_EQ(probe(expansionIso, text, table), expansionDisc());
    EXPECT_EQ(text, "Test Ascent (PAL)");
    EXPECT_EQ(probe(baseIso, text, table), baseDisc());
    EXPECT_EQ(text, "Test Base (PAL)");
    EXPECT_EQ(probe(foreignIso, text, table), nullptr);
    EXPECT_EQ(text, "not a supported disc (only the PAL discs work)");
    EXPECT_EQ(probe(notAnImage, text, table), nullptr);
    // Only the prefix of a non-image's reason is fixed; the test requires some further words after
    // it.
    EXPECT_EQ(text.rfind("not a disc image: ", 0), 0u) << text;
    EXPECT_GT(text.size(), std::string("not a disc image: ").size());
    // An empty path gives null and clears text, so a stale message never outlives an emptied
    // field.
    text = "stale";
    EXPECT_EQ(probe(fs::path(), text, table), nullptr);
    EXPECT_EQ(text, "");
}

// The config's iso and baseIso prefill the two fields, and both are checked when the Wizard is
// built.
TEST_F(WizardState, StartUpFillsAndChecksTheFieldsFromTheCommandLine) {
    config.iso = expansionIso;
    config.baseIso = foreignIso;
    Wizard wizard(config);
    EXPECT_EQ(wizard.expansion.label, "Verdmoor Ascent (PAL) disc image");
    EXPECT_EQ(wizard.base.label, "Verdmoor (PAL) disc image - optional, for Carryover");
    EXPECT_EQ(wizard.expansion.text(), expansionIso.string());
    EXPECT_EQ(fieldVerdict(wizard.expansion).text, "OK: Test Ascent (PAL)");
    EXPECT_EQ(fieldVerdict(wizard.expansion).tone, Tone::Green);
    EXPECT_EQ(fieldVerdict(wizard.base).text, "Not usable: not a supported disc (only the PAL discs work)");
    EXPECT_EQ(fieldVerdict(wizard.base).tone, Tone::Red);
    // A wrong optional disc blocks Start too: the player asked for it.
    EXPECT_FALSE(startEnabled(wizard));
    // Clearing the optional field removes its verdict and frees Start: empty means no base disc,
    // not a wrong one.
    wizard.base.assign("");
    EXPECT_TRUE(fieldVerdict(wizard.base).text.empty());
    EXPECT_TRUE(startEnabled(wizard));
}

// A known disc in the wrong field is still named OK, but Start needs the expansion disc in the
// expansion field; the base image in both fields still blocks it.
TEST_F(WizardState, BaseGameImageInTheExpansionFieldIsNamedButDoesNotStart) {
    Wizard wizard(config);
    wizard.expansion.assign(baseIso.string());
    EXPECT_EQ(fieldVerdict(wizard.expansion).text, "OK: Test Base (PAL)");
    EXPECT_FALSE(startEnabled(wizard));
    wizard.base.assign(baseIso.string());
    EXPECT_FALSE(startEnabled(wizard));
    wizard.expansion.assign(expansionIso.string());
    EXPECT_TRUE(startEnabled(wizard));
}

// With the expansion installed, the field hides its input and Start works from the installed files
// alone.
TEST_F(WizardState, InstalledExpansionStartsWithoutAnImageUntilAnUnusablePathIsTyped) {
    config.expansionInstalled = true;
    Wizard wizard(config);
    EXPECT_FALSE(showsPathInput(wizard.expansion));
    EXPECT_TRUE(showInstalledNote(wizard, frameView(wizard)));
    EXPECT_TRUE(startEnabled(wizard));
    EXPECT_STREQ(startHint(wizard), "Translates and compiles the game (10-30 minutes).");

    // useAnother reveals the input; the keep-installed choice shows when the second argument is
    // false and not when it is true.
    wizard.expansion.useAnother = true;
    EXPECT_TRUE(showsPathInput(wizard.expansion));
    EXPECT_TRUE(showsKeepInstalled(wizard.expansion, false));
    EXPECT_FALSE(showsKeepInstalled(wizard.expansion, true));
    EXPECT_TRUE(startEnabled(wizard)) << "an empty field still means the installed files";

    // A path that does not exist turns the verdict red and blocks Start, and the hint now includes
    // copying.
    wizard.expansion.assign((folder / "missing.iso").string());
    EXPECT_FALSE(startEnabled(wizard));
    EXPECT_EQ(fieldVerdict(wizard.expansion).tone, Tone::Red);
    EXPECT_STREQ(startHint(wizard), "Copies the game files, translates and compiles them (10-30 minutes).");

    // keepInstalledFiles returns to the installed files: useAnother cleared, input hidden and
    // verdict emptied, so Start works again.
    keepInstalledFiles(wizard.expansion);
    EXPECT_TRUE(startEnabled(wizard));
    EXPECT_FALSE(wizard.expansion.useAnother);
    EXPECT_FALSE(showsPathInput(wizard.expansion));
    EXPECT_TRUE(fieldVerdict(wizard.expansion).text.empty());
}

// Any problem text in the config blocks Start whatever the images, and is shown behind a fixed
// prefix.
TEST_F(WizardState, ProblemKeepsStartDisabledEvenWithGoodImages) {
    config.problem = "cannot find the recompiler";
    config.iso = expansionIso;
    config.baseIso = baseIso;
    Wizard wizard(config);
    EXPECT_EQ(problemText(wizard), "This package is incomplete: cannot find the recompiler");
    EXPECT_FALSE(startEnabled(wizard));
    config.problem.clear();
    // Fresh Wizards from the same config with the problem cleared enable Start and show no problem
    // text.
    EXPECT_TRUE(startEnabled(Wizard(config)));
    EXPECT_EQ(problemText(Wizard(config)), "");
}

// Drops are placed by what each image is, not by their order: both orders put each disc in its own
// field.
TEST_F(WizardState, DroppedImagesLandByWhatTheyAreInEitherOrder) {
    for (bool baseFirst : {false, true}) {
        Wizard wizard(config);
        std::vector<std::string> drop{expansionIso.string(), baseIso.string()};
        if (baseFirst) std::swap(drop[0], drop[1]);
        dropFiles(wizard, drop);
        EXPECT_EQ(wizard.expansion.text(), expansionIso.string()) << baseFirst;
        EXPECT_EQ(wizard.expansion.match, expansionDisc());
        EXPECT_EQ(wizard.base.text(), baseIso.string()) << baseFirst;
        EXPECT_EQ(wizard.base.match, baseDisc());
        EXPECT_TRUE(startEnabled(wizard));
    }
}

// An unrecognised file goes to the expansion field while that is empty; with it taken, the next
// unknown file goes to the base field.
TEST_F(WizardState, DroppedUnknownFilesFillTheEmptyExpansionFieldFirst) {
    Wizard wizard(config);
    dropFiles(wizard, {notAnImage.string()});
    EXPECT_EQ(wizard.expansion.text(), notAnImage.string());
    EXPECT_EQ(fieldVerdict(wizard.expansion).tone, Tone::Red);
    dropFiles(wizard, {foreignIso.string()});
    EXPECT_EQ(wizard.expansion.text(), notAnImage.string());
    EXPECT_EQ(wizard.base.text(), foreignIso.string());
    // A known disc replaces whatever its own field held.
    dropFiles(wizard, {expansionIso.string()});
    EXPECT_EQ(wizard.expansion.match, expansionDisc());
    EXPECT_EQ(wizard.base.text(), foreignIso.string());
}

// The header, button label and hint follow installOnly and whether a base image is set; a base
// image adds copying to the hint.
TEST_F(WizardState, TextsOfTheFormFollowTheMode) {
    Wizard wizard(config);
    EXPECT_STREQ(headerText(wizard), "Verdmoor Ascent - build the game from your own disc");
    EXPECT_STREQ(startLabel(wizard), "Start");
    EXPECT_STREQ(startHint(wizard), "Translates and compiles the game (10-30 minutes).");
    wizard.base.assign(baseIso.string());
    EXPECT_STREQ(startHint(wizard), "Copies the game files, translates and compiles them (10-30 minutes).");
    wizard.options.installOnly = true;
    EXPECT_STREQ(headerText(wizard), "Verdmoor Ascent - your disc, once");
    EXPECT_STREQ(startLabel(wizard), "Install");
    EXPECT_STREQ(startHint(wizard), "Copies and checks the game files from your disc (1-2 minutes).");
}

// stepLine numbers the current step by its place in the plan and falls back to the bare step name
// when the plan is empty.
TEST_F(WizardState, StepLineFollowsThePlan) {
    using S = Step;
    struct Case {
        SetupStatus status;
        std::string text;
        Tone tone;
    };
    // Builds a running status at `step` with `plan`; the done and failed statuses below then clear
    // running and set their outcome flag.
    auto status = [](S step, std::vector<S> plan) {
        SetupStatus s;
        s.step = step;
        s.plan = std::move(plan);
        s.running = true;
        return s;
    };
    SetupStatus done = status(S::Done, {S::Check, S::Copy});
    done.running = false;
    done.succeeded = true;
    SetupStatus failed = status(S::TranslateVu, {S::Check, S::TranslateGame, S::TranslateVu});
    failed.running = false;
    failed.failed = true;
    // Worked cases: Compile sits at index 4 of a five-step plan, hence "Step 5 of 5"; Copy in
    // {Check, Copy, Copy} counts at index 2, hence "Step 3 of 3".
    Case cases[] = {
        {status(S::Check, {S::Check, S::Copy}), "Step 1 of 2: Check the disc", Tone::Normal},
        {status(S::Compile, {S::Check, S::Copy, S::TranslateGame, S::TranslateVu, S::Compile}),
         "Step 5 of 5: Compile the game", Tone::Normal},
        // A step planned twice counts at its last place.
        {status(S::Copy, {S::Check, S::Copy, S::Copy}), "Step 3 of 3: Copy the game files", Tone::Normal},
        {status(S::Check, {}), "Check the disc", Tone::Normal},
        {done, "Done.", Tone::Green},
        {failed, "Stopped at: Translate the VU1 code", Tone::Red},
    };
    // Checks text and tone for each case, tagging a wrong tone with the expected text.
    for (const Case& c : cases) {
        ToneText line = stepLine(c.status);
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.tone, c.tone) << c.text;
    }
}

// progressFraction passes overall through but holds it below 1 until success, so a full estimate
// never reads as finished.
TEST_F(WizardState, ProgressStaysBelowOneUntilSuccess) {
    SetupStatus status;
    status.overall = 0.4567;
    EXPECT_FLOAT_EQ(progressFraction(status), 0.4567f);
    // 0.4567 shows as "45 %": the percentage is cut down, not rounded to 46.
    EXPECT_EQ(progressOverlay(status), "45 %");
    status.overall = 1.0;
    EXPECT_LT(progressFraction(status), 1.0f);
    status.succeeded = true;
    EXPECT_EQ(progressFraction(status), 1.0f);
    EXPECT_EQ(progressOverlay(status), "100 %");

    status = {};
    status.running = true;
    // 754.9 s is 12 min 34.9 s, shown as 12:34 with the fraction dropped.
    status.elapsed = 754.9;
    EXPECT_EQ(elapsedText(status), "Elapsed: 12:34. Overall progress is an estimate.");
    status.message = "copying A.BIN";
    EXPECT_TRUE(showStatusMessage(status));
    // The elapsed line only shows while running, and the status message is hidden after success.
    status.running = false;
    EXPECT_EQ(elapsedText(status), "");
    status.succeeded = true;
    EXPECT_FALSE(showStatusMessage(status));
}

// holdingSteps keeps translation busy until cancelled, so the test can watch the run, cancel it
// and retry.
TEST_F(WizardState, CancelShowsCancelledAndTryAgainStartsAFreshRun) {
    config.iso = expansionIso;
    Wizard wizard(config);
    wizard.steps = holdingSteps();
    startRun(wizard);
    SetupRun* first = wizard.run.get();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(frameView(wizard).busy());
    // runningForText measures against the time it is given: 65 s after runStarted gives "Running
    // for 1:05".
    EXPECT_EQ(runningForText(wizard, wizard.runStarted + std::chrono::seconds(65)), "Running for 1:05");
    // Waits until translation is reached or the run has ended; the next assertion then requires it
    // still busy, printing the error if it ended early.
    ASSERT_TRUE(eventually([&] {
        FrameView view = frameView(wizard);
        return view.status.step == Step::TranslateGame || !view.busy();
    }));
    ASSERT_TRUE(frameView(wizard).busy()) << frameView(wizard).status.error;

    // Cancelling lets generate return; the test expects a cancelled, not failed, outcome, no
    // closing and no result.
    cancelRun(wizard);
    ASSERT_TRUE(eventually([&] { return !frameView(wizard).busy(); }));
    FrameView view = frameView(wizard);
    EXPECT_TRUE(view.status.cancelled);
    EXPECT_FALSE(view.status.failed);
    EXPECT_EQ(outcomeText(view.status).text, "Cancelled.");
    EXPECT_FALSE(closeAfterSuccess(wizard, view));
    EXPECT_FALSE(wizard.result);

    // tryAgain drops the finished run but keeps the field texts, so Start is enabled again.
    tryAgain(wizard);
    EXPECT_FALSE(frameView(wizard).hasRun);
    EXPECT_EQ(wizard.expansion.text(), expansionIso.string()) << "the fields survive a retry";
    EXPECT_TRUE(startEnabled(wizard));

    // Starting a run clears an earlier launch error, and the new run is not the cancelled one.
    wizard.launchError = "cannot start xdg-open";
    startRun(wizard);
    EXPECT_TRUE(wizard.launchError.empty());
    EXPECT_TRUE(frameView(wizard).busy()) << "a fresh run, not the cancelled one";
    EXPECT_FALSE(frameView(wizard).status.cancelled);
}

// lift fails with a message: the step line names that step, and the red outcome joins the step's
// name and the error.
TEST_F(WizardState, FailedRunShowsItsErrorInRed) {
    config.iso = expansionIso;
    Wizard wizard(config);
    wizard.steps = passingSteps();
    wizard.steps.lift = [](const SetupOptions&, const StepEnvironment&, std::string& error) {
        error = "segment 3 does not end";
        return false;
    };
    startRun(wizard);
    ASSERT_TRUE(eventually([&] { return !frameView(wizard).busy(); }));
    SetupStatus status = frameView(wizard).status;
    EXPECT_EQ(stepLine(status).text, "Stopped at: Translate the VU1 code");
    ToneText outcome = outcomeText(status);
    EXPECT_EQ(outcome.text, "Translate the VU1 code: segment 3 does not end");
    EXPECT_EQ(outcome.tone, Tone::Red);
}

// A plain run stays open after success; installOnly or installKnown makes success close the
// window.
TEST_F(WizardState, SuccessClosesTheWindowOnlyWhenInstallingOrPackaged) {
    struct Case {
        bool installOnly;
        bool installKnown;
        bool closes;
    } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}};
    for (const Case& c : cases) {
        config.iso = expansionIso;
        config.options.installOnly = c.installOnly;
        config.installKnown = c.installKnown;
        // The release folder is removed between cases so each run installs from nothing.
        fs::remove_all(config.options.layout.root);
        Wizard wizard(config);
        wizard.steps = passingSteps();
        startRun(wizard);
        ASSERT_TRUE(eventually([&] { return !frameView(wizard).busy(); }));
        FrameView view = frameView(wizard);
        ASSERT_TRUE(view.status.succeeded) << view.status.error;
        EXPECT_EQ(closeAfterSuccess(wizard, view), c.closes) << c.installOnly << c.installKnown;
        EXPECT_TRUE(wizard.result);
        EXPECT_EQ(stepLine(view.status).text, "Done.");
    }
    // After the runs the expansion disc's nested DATA/C.BIN is in the game folder, so copying
    // keeps subfolders.
    EXPECT_TRUE(fs::is_regular_file(config.options.layout.root / "game" / "verdax" / "DATA" / "C.BIN"));
}

// A root that cannot exist shows the finished texts without any disc work and makes playGame fail.
TEST_F(WizardState, FinishedScreenTextsAndLaunchErrors) {
    config.options.layout.root = "/nonexistent/release";
    Wizard wizard(config);
    EXPECT_EQ(readyText(wizard), "Ready. The game is in /nonexistent/release/game/verdax");
    // gameFolder appends game/verdax to the root it is given.
    EXPECT_EQ(gameFolder("/data"), fs::path("/data/game/verdax"));
    SetupStatus status;
    status.game = "/nonexistent/release/app/build/verdax";
    // Playing a missing executable leaves a launch error naming that path in the wizard.
    playGame(wizard, status);
    EXPECT_NE(wizard.launchError.find("/nonexistent/release/app/build/verdax"), std::string::npos)
        << wizard.launchError;
}

}  // namespace
}  // namespace verdax::setup::testing
