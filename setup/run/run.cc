/*
 * Runs one setup on a worker thread: start() resets the shared status and launches run(), which
 * goes through runPhases() to take the data folder lease, open the timing record, prove the
 * package identity, stage the builder copy, check and copy the discs, run the three step functions
 * and record the build, in that order. Each phase reports trouble through fail(), which keeps only
 * the first error and turns it into a cancellation when the cancel flag is set. status_ is shared
 * with front ends under mutex, while the log file has its own lock. Overall progress is weighted
 * by stepWeights over the planned steps and never moves backward.
 */
#include "setup/run/run.h"

#include "setup/cache/build_ready.h"
#include "setup/cache/cache_key.h"
#include "setup/disc/disc.h"
#include "setup/files/utf8_path.h"
#include "setup/layout/data_folder.h"

#include <algorithm>
#include <exception>
#include <system_error>

namespace verdax::setup {

namespace fs = std::filesystem;
using kelvane::timing::Stage;

namespace {

// Only the status snapshot is trimmed to this many lines; setup.log keeps every line.
constexpr std::size_t maxLogLines = 200;

// The enum's order doubles as the index into stepWeights and as the order overallProgress compares
// by.
int stepIndex(Step step) { return static_cast<int>(step); }

// Errors are ignored: a missing file is the expected case, and a file that cannot be removed
// stays.
void removeQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

}  // namespace

const char* stepName(Step step) {
    switch (step) {
    case Step::Check: return "Check the disc";
    case Step::Copy: return "Copy the game files";
    case Step::TranslateGame: return "Translate the game code";
    case Step::TranslateVu: return "Translate the VU1 code";
    case Step::Compile: return "Compile the game";
    case Step::Done: return "Done";
    }
    // Reached only for values outside the enum, such as a Step cast from 6.
    return "?";
}

double stepWeight(Step step) {
    int index = stepIndex(step);
    // An out-of-range step weighs 0, so it adds nothing to any total.
    if (index < 0 || index >= static_cast<int>(stepWeights.size())) return 0;
    return stepWeights[static_cast<std::size_t>(index)];
}

// Example: plan {TranslateGame, TranslateVu, Compile} weighs 12+3+72 = 87; at TranslateVu with
// fraction 0.5, done = 12 + 1.5 = 13.5, giving about 0.155. Steps compare by index, so a step
// missing from the plan still counts every planned step before it.
double overallProgress(const std::vector<Step>& plan, Step step, double fraction) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    double total = 0;
    double done = 0;
    for (Step entry : plan) {
        total += stepWeight(entry);
        if (stepIndex(entry) < stepIndex(step))
            done += stepWeight(entry);
        else if (entry == step)
            done += stepWeight(entry) * fraction;
    }
    // Avoids dividing by zero: an empty or weightless plan reads 1 only at Done. With a non-empty
    // plan, Done comes after every entry, so it yields total/total = 1.
    if (plan.empty() || !(total > 0)) return step == Step::Done ? 1.0 : 0.0;
    return done / total;
}

// stepRelease and logs read this->options, the member, because the parameter has already been
// moved from; this depends on options being declared before them.
SetupRun::SetupRun(SetupOptions options, SetupSteps steps, RunEffects& effects)
    : options(std::move(options)),
      steps(std::move(steps)),
      stepRelease(this->options.layout),
      logs(this->options.effectiveLogDir()),
      effects(effects) {}

// Setting cancel first lets a running worker stop at its next check instead of running to the end;
// the session is dropped only after the thread that writes to it has gone.
SetupRun::~SetupRun() {
    cancel.store(true);
    if (thread.joinable()) thread.join();
    session.reset();
}

void SetupRun::start() {
    // A second call does nothing, even after the first run has ended.
    if (started) return;
    started = true;
    {
        std::lock_guard<std::mutex> lock(mutex);
        status_ = SetupStatus{};
        status_.running = true;
        startTime = std::chrono::steady_clock::now();
    }
    // ok is written before the thread exists, so the worker sees the reset value.
    cancel.store(false);
    ok = false;
    thread = std::thread([this] { run(); });
}

bool SetupRun::wait() {
    // Also works after an earlier join, when the thread is no longer joinable.
    if (thread.joinable()) thread.join();
    std::lock_guard<std::mutex> lock(mutex);
    return status_.succeeded;
}

SetupStatus SetupRun::status() const {
    std::chrono::steady_clock::time_point begun;
    SetupStatus copy;
    {
        std::lock_guard<std::mutex> lock(mutex);
        copy = status_;
        begun = startTime;
    }
    // A default time point means start() never ran, so elapsed stays 0.
    if (begun != std::chrono::steady_clock::time_point{})
        copy.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    return copy;
}

std::int64_t SetupRun::elapsedMicros() const {
    // Serves as the timing session's clock: microseconds since start(), truncated.
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - startTime);
    return static_cast<std::int64_t>(nanos.count() / 1000);
}

void SetupRun::enter(Step step) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        status_.step = step;
        status_.stepProgress = 0;
        status_.message.clear();
        // The max keeps the bar from moving back when a step begins below what was already shown.
        status_.overall = std::max(status_.overall, overallProgress(status_.plan, step, 0));
    }
    log(std::string("== ") + stepName(step));
}

void SetupRun::progress(double fraction, const std::string& message) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    std::lock_guard<std::mutex> lock(mutex);
    status_.stepProgress = fraction;
    status_.message = message;
    double estimate = overallProgress(status_.plan, status_.step, fraction);
    // Example: an estimate of 0.5 after 0.6 was shown keeps 0.6; only finishRun sets the full 1.
    status_.overall = std::min(std::max(estimate, status_.overall), unfinishedProgressCap);
}

void SetupRun::log(const std::string& line) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        status_.log.push_back(line);
        // Erases the oldest lines so the newest 200 remain.
        if (status_.log.size() > maxLogLines) status_.log.erase(status_.log.begin(), status_.log.end() - maxLogLines);
    }
    // Steps may log from helper threads; whole lines keep their order in the file.
    std::lock_guard<std::mutex> fileLock(logFileMutex);
    std::error_code ec;
    // Created on every call because openTimingRecord may move logs to a new subfolder.
    fs::create_directories(logs, ec);
    // Line feeds untranslated, as in the run's other files: the log reads the same on every system.
    std::ofstream out(logs / "setup.log", std::ios::app | std::ios::binary);
    out << line << '\n';
}

void SetupRun::fail(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    // The first failure is the one reported; later ones are its consequences.
    if (status_.failed || status_.cancelled || status_.succeeded) return;
    // The run reads as finished only at the very end of run(), after its lease and its last timing line.
    if (cancel.load()) {
        status_.cancelled = true;
        return;
    }
    status_.failed = true;
    // The message is prefixed with the current step's name, as in "Copy the game files: <text>".
    status_.error = std::string(stepName(status_.step)) + ": " + text;
}

std::unique_ptr<SetupLease> SetupRun::lockDataFolder() {
    std::string error;
    // A null lease has already been reported through fail.
    std::unique_ptr<SetupLease> lease = SetupLease::acquire(dataFolder(options).root, error);
    if (!lease) fail(error);
    return lease;
}

bool SetupRun::openTimingRecord() {
    const std::string runId = kelvane::timing::newRunId();
    // With a build id, this run's files go into a subfolder named by the run id; lines logged
    // before this point stay in the parent's setup.log.
    if (!options.buildId.empty()) logs = options.effectiveLogDir() / runId;
    {
        std::error_code ec;
        fs::create_directories(logs, ec);
    }
    // Truncated: each run id gets a fresh record.
    timingLog.open(logs / ("setup-timing-" + runId + ".jsonl"), std::ios::out | std::ios::trunc | std::ios::binary);
    if (!timingLog.is_open()) {
        fail("cannot open setup timing log");
        return false;
    }
    session = std::make_unique<kelvane::timing::Session>(&timingLog, runId, "verdax_setup", "",
                                                         [this] { return elapsedMicros(); });
    return true;
}

bool SetupRun::proveRelease(const fs::path& buildDir, std::string& identity) {
    // A run without a build id removes no markers and computes no identity.
    if (options.buildId.empty()) return true;
    // Until this run ends well, the build it replaces is no longer ready.
    removeQuietly(buildDir / kBuiltFromName);
    removeQuietly(buildDir / kReadyRecordName);
    // Unpackaged runs keep the markers removed but leave identity empty, so recordBuild writes
    // only the built-from record.
    if (!options.packaged) return true;

    Stage stage(session.get(), "package_identity", timingParentId);
    progress(0, "checking package sources and tools");
    std::string error;
    identity = effects.packageIdentity(options.layout.root, error);
    if (identity.empty()) {
        stage.fields["error"] = error;
        stage.finish(cancel.load() ? "cancelled" : "failed");
        fail(error);
        return false;
    }
    stage.fields["package_sha256"] = identity;
    stage.finish("success");
    return true;
}

bool SetupRun::stageBuilderCopy() {
    if (!options.packaged) return true;
    Stage stage(session.get(), "builder_sync", timingParentId);
    progress(0, "checking builder sources and tools");
    // The count appears only in the message; the fraction stays 0. Returning false asks
    // prepareBuildRoot to stop once cancel is set.
    auto onFiles = [this](std::uint64_t done, std::uint64_t total) {
        progress(0, "checking builder sources and tools " + std::to_string(done) + "/" + std::to_string(total));
        return !cancel.load();
    };
    const fs::path data = dataFolder(options).root;
    std::string error;
    fs::path buildRoot;
    SetupLayout layout;
    if (!effects.prepareBuildRoot(options.layout.root, data, buildRoot, error, onFiles)) {
        stage.fields["error"] = error;
        stage.finish(cancel.load() ? "cancelled" : "failed");
        fail(error);
        return false;
    }
    if (!effects.findLayout(buildRoot, layout, error)) {
        stage.fields["error"] = error;
        stage.finish("failed");
        fail(error);
        return false;
    }
    // Later steps build from the staged copy rather than the options' release.
    stepRelease = layout;
    stage.finish("success");
    return true;
}

bool SetupRun::recordBuild(const fs::path& buildDir, const std::string& identity) {
    // A cancelled run skips the records and returns true; finishRun reads the cancel flag and
    // reports the cancellation.
    if (cancel.load() || options.buildId.empty()) return true;
    std::string error;
    if (!identity.empty()) {
        Stage stage(session.get(), "package_verify", timingParentId);
        std::string verifyError;
        const std::string again = effects.packageIdentity(options.layout.root, verifyError);
        // The identity is computed again to detect package files changed while the steps ran.
        if (again != identity) {
            // An identity that cannot be computed again is reported as what it is.
            fail(again.empty() && !verifyError.empty() ? verifyError : "package changed during setup");
            stage.finish("failed");
            return false;
        }
        // The ready record is written before the built-from record, so a missing built-from marks
        // the build unfinished.
        if (!effects.atomicWrite(buildDir / kReadyRecordName, identity + "\n", error)) {
            fail(error);
            stage.finish("failed");
            return false;
        }
        stage.finish("success");
    }
    if (!effects.atomicWrite(buildDir / kBuiltFromName, options.buildId + "\n", error)) {
        fail(error);
        return false;
    }
    return true;
}

void SetupRun::finishRun(Stage& setup, std::unique_ptr<SetupLease> lease, const fs::path& buildDir) {
    const bool cancelled = cancel.load();
    const bool success = ok && !cancelled;
    if (!success) {
        // On failure or cancellation no built-from record is left behind.
        if (!options.buildId.empty()) removeQuietly(buildDir / kBuiltFromName);
        {
            std::lock_guard<std::mutex> lock(mutex);
            // status_.error is read under the lock because front ends copy status_ concurrently.
            setup.fields["error"] = status_.error;
        }
        setup.finish(cancelled ? "cancelled" : "failed");
    } else {
        setup.finish("success");
    }

    // A front end may start the next run as soon as this one reads as finished.
    lease.reset();
    // When the session's healthy flag is false, even an otherwise good run is failed below.
    if (session->healthy.load()) {
        if (success) {
            std::lock_guard<std::mutex> lock(mutex);
            status_.step = Step::Done;
            status_.stepProgress = 1;
            status_.overall = 1;
            status_.running = false;
            status_.succeeded = true;
        } else if (cancelled) {
            // With cancel set, fail records a cancellation rather than a failure.
            fail("cancelled");
        }
    } else {
        if (!options.buildId.empty()) removeQuietly(buildDir / kBuiltFromName);
        // The record itself cannot tell that its end is missing; the log can.
        const fs::path record = logs / ("setup-timing-" + session->run + ".jsonl");
        log("the timing record " + utf8(record) + " could not be written in full");
        // Reached before status_ reads succeeded, so fail still takes effect after an otherwise
        // good run.
        fail("writing setup timing evidence failed");
    }
}

void SetupRun::runPhases() {
    try {
        std::unique_ptr<SetupLease> lease = lockDataFolder();
        if (!lease || !openTimingRecord()) return;

        // The root stage has parent 0; its id becomes the parent of every later stage.
        Stage setup(session.get(), "setup", 0, "", 0);
        timingParentId = setup.id;
        const fs::path buildDir = options.effectiveBuildDir();
        try {
            setup.fields["release"] = options.buildId.empty() ? "development" : options.buildId;
            setup.fields["vu_producer"] = vuProducerIdentity();
            std::string identity;
            // && runs each phase only if the ones before it succeeded.
            ok =
                proveRelease(buildDir, identity) && stageBuilderCopy() && runSteps() && recordBuild(buildDir, identity);
        } catch (const std::exception& e) {
            ok = false;
            fail(e.what());
        } catch (...) {
            ok = false;
            fail("unexpected failure");
        }
        // Called even after an exception, so the setup stage is finished and the lease released.
        finishRun(setup, std::move(lease), buildDir);
    } catch (const std::exception& e) {
        fail(e.what());
    } catch (...) {
        fail("unexpected failure");
    }
}

void SetupRun::run() {
    runPhases();
    // Every way out leaves the status finished, so no front end waits for a run that has ended. The
    // lease and the last timing line are behind us on every outcome, so a front end may start the next
    // run as soon as this one reads as finished.
    fail("stopped");
    std::lock_guard<std::mutex> lock(mutex);
    // running turns false last, after every other status field is final.
    status_.running = false;
}

bool SetupRun::runStep(Step step, const char* stageName,
                       const std::function<bool(const StepEnvironment&, std::string&)>& call) {
    enter(step);
    Stage stage(session.get(), stageName, timingParentId);
    StepEnvironment environment;
    // Each step gets its own copy of stepRelease, which may be the staged builder copy.
    environment.release = stepRelease;
    environment.logs = logs;
    environment.cancel = &cancel;
    environment.session = session.get();
    environment.parent = stage.id;
    environment.onProgress = [this](double fraction, const std::string& message) { progress(fraction, message); };
    environment.onLog = [this](const std::string& line) { log(line); };
    std::string error;
    bool done = call(environment, error);
    if (done && !cancel.load()) {
        stage.finish("success");
        // Other steps show a full step bar on success; Compile keeps its last reported fraction.
        if (step != Step::Compile) progress(1, "");
        return true;
    }
    stage.finish(cancel.load() ? "cancelled" : "failed");
    // A step that fails without text reports "stopped".
    fail(error.empty() ? "stopped" : error);
    return false;
}

// The reader is opened in checkDiscs and released in copyDiscs once that disc is extracted.
struct SetupRun::DiscImage {
    fs::path path;
    const DiscSpec* disc = nullptr;
    std::unique_ptr<DiscReader> reader;
};

std::vector<SetupRun::DiscImage> SetupRun::planRun() {
    const DiscSpec* expansion = discEntry(options.discs, expansionDiscIndex);
    const DiscSpec* base = discEntry(options.discs, baseDiscIndex);
    // An installed expansion is skipped only when no expansion image was given.
    const bool expansionInstalled = expansion && effects.discInstalled(dataFolder(options).games(), *expansion);

    std::vector<DiscImage> images;
    // A missing expansion entry still adds an image with a null disc, which checkDiscs rejects
    // with "no disc to check against". The else branch runs only when expansionInstalled, which
    // needs expansion non-null.
    if (!expansionInstalled || !options.iso.empty())
        images.push_back({options.iso, expansion, nullptr});
    else
        log(std::string("using the installed files of ") + expansion->title);
    if (!options.baseIso.empty()) images.push_back({options.baseIso, base, nullptr});

    std::vector<Step> plan;
    // Check and Copy are planned only when there are images; an install-only run with images plans
    // just {Check, Copy}.
    if (!images.empty()) {
        plan.push_back(Step::Check);
        plan.push_back(Step::Copy);
    }
    if (!options.installOnly) {
        plan.push_back(Step::TranslateGame);
        plan.push_back(Step::TranslateVu);
        plan.push_back(Step::Compile);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        status_.plan = plan;
    }
    return images;
}

bool SetupRun::checkDiscs(std::vector<DiscImage>& images) {
    for (DiscImage& image : images) {
        if (!image.disc) {
            fail("no disc to check against");
            return false;
        }
        std::error_code ec;
        // symlink_status makes a dangling link count as existing; openDisc then rejects it.
        if (image.path.empty() || !fs::exists(fs::symlink_status(image.path, ec))) {
            fail("the disc image " + utf8(image.path) + " does not exist");
            return false;
        }
        std::string error;
        image.reader = effects.openDisc(image.path, error);
        if (!image.reader) {
            fail(utf8(image.path) + " is not a disc image (" + error + ")");
            return false;
        }
        const std::string title = image.disc->title;
        const std::string fileName = utf8(image.path.filename());
        if (!image.reader->identify(*image.disc, error)) {
            fail(fileName + " is not " + title + ": " + error);
            return false;
        }
        log(fileName + ": " + title);
    }
    return true;
}

bool SetupRun::copyDiscs(std::vector<DiscImage>& images) {
    const fs::path games = dataFolder(options).games();
    std::uint64_t total = 0;
    // One fraction spans all discs: with discs of 3 and 1 bytes-units, halfway through the second
    // gives (3 + 0.5)/4 = 0.875.
    for (const DiscImage& image : images) total += discBytes(*image.disc);
    std::uint64_t earlier = 0;
    for (DiscImage& image : images) {
        const DiscSpec& disc = *image.disc;
        const fs::path destination = discFolder(games, disc);
        auto onFile = [&](const ExtractProgress& state) {
            double fraction =
                total == 0 ? 1.0 : static_cast<double>(state.doneBytes + earlier) / static_cast<double>(total);
            progress(fraction, state.file);
            return !cancel.load();
        };
        std::string error;
        const bool copied = image.reader->extract(disc, destination, onFile, error);
        // Closed right after extraction, before the install marker is written.
        image.reader.reset();
        if (!copied) {
            fail(error);
            return false;
        }
        earlier += discBytes(disc);
        log(std::string("copied ") + disc.title + " to " + slashText(discFolder(DataFolder::gamesFolder(), disc)));
        // The marker follows a successful extraction only.
        if (!effects.writeInstallMarker(games, disc, error)) {
            fail(error);
            return false;
        }
    }
    return true;
}

bool SetupRun::runStepFunctions() {
    if (!runStep(Step::TranslateGame, "generate", [this](const StepEnvironment& environment, std::string& error) {
            return steps.generate(options, environment, error);
        }))
        return false;
    if (!runStep(Step::TranslateVu, "vu", [this](const StepEnvironment& environment, std::string& error) {
            return steps.lift(options, environment, error);
        }))
        return false;
    fs::path game;
    const bool built =
        runStep(Step::Compile, "native_build", [this, &game](const StepEnvironment& environment, std::string& error) {
            return steps.build(options, environment, game, error);
        });
    // The game path is published only when the build succeeded.
    if (built) {
        std::lock_guard<std::mutex> lock(mutex);
        status_.game = game;
    }
    return built;
}

bool SetupRun::runSteps() {
    // Captured so the check and extract stages hang under the setup stage.
    const std::uint64_t outerParent = timingParentId;
    enter(Step::Check);
    Stage check(session.get(), "check", outerParent);
    std::vector<DiscImage> images = planRun();
    if (!checkDiscs(images)) return false;
    check.finish("success");

    enter(Step::Copy);
    Stage extract(session.get(), "extract", outerParent);
    if (!copyDiscs(images)) return false;
    extract.finish("success");

    // Install-only runs end after copying and skip the translation and compile steps.
    return options.installOnly || runStepFunctions();
}

}  // namespace verdax::setup
