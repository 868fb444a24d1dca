#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "setup/layout/setup_options.h"
#include "setup/run/run_effects.h"
#include "setup/run/step_environment.h"
#include "timing/timing.h"

namespace verdax::setup {

enum class Step : int { Check, Copy, TranslateGame, TranslateVu, Compile, Done };

inline constexpr std::array<double, 6> stepWeights = {1.0, 12.0, 12.0, 3.0, 72.0, 0.0};

// The most progress an unfinished run shows: only a finished run reads as whole.
inline constexpr double unfinishedProgressCap = 0.999999;

// Display text of a step; "?" for values past Done.
const char* stepName(Step step);
// Progress weight of a step; 0 for values past Done.
double stepWeight(Step step);

// Estimated progress of a whole run: the weights of the planned steps before `step`, plus the part
// `fraction` of the current one, over the weights of the whole plan.
double overallProgress(const std::vector<Step>& plan, Step step, double fraction);

// A snapshot of a run, copied out under its lock.
struct SetupStatus {
    Step step = Step::Check;
    double stepProgress = 0;
    double overall = 0;
    std::vector<Step> plan;
    std::string message;
    double elapsed = 0;
    bool running = false;
    bool succeeded = false;
    bool failed = false;
    bool cancelled = false;
    std::string error;
    std::filesystem::path game;
    std::vector<std::string> log;
};

// The three step functions of a run.
struct SetupSteps {
    std::function<bool(const SetupOptions&, const StepEnvironment&, std::string& error)> generate;
    std::function<bool(const SetupOptions&, const StepEnvironment&, std::string& error)> lift;
    std::function<bool(const SetupOptions&, const StepEnvironment&, std::filesystem::path& game, std::string& error)>
        build;
};

// Proof that this process owns a data folder: an exclusive lock on its lock file (`DataFolder::lock`),
// held until the lease is destroyed. The file itself stays.
class SetupLease {
public:
    static std::unique_ptr<SetupLease> acquire(const std::filesystem::path& folder, std::string& error);
    SetupLease(const SetupLease&) = delete;
    SetupLease& operator=(const SetupLease&) = delete;

private:
    // The platform's open handle, in setup_lease-posix.cc / setup_lease-win32.cc.
    struct Lock;
    struct Unlock {
        void operator()(Lock* lock) const;
    };
    using LockHandle = std::unique_ptr<Lock, Unlock>;
    // Opens and locks `file`; null when another holder has it (`code` 0) or it cannot be opened or locked
    // (`code` the system's error number).
    static LockHandle lockFile(const std::filesystem::path& file, int& code);
    explicit SetupLease(LockHandle lock) : lock_(std::move(lock)) {}
    LockHandle lock_;
};

// One complete setup on its own worker thread. Front ends poll status() and cancel by storing true
// into `cancel`. Destroying the run cancels it and waits for its thread.
class SetupRun {
public:
    // `effects` must outlive the run.
    SetupRun(SetupOptions options, SetupSteps steps, RunEffects& effects = realRunEffects());
    ~SetupRun();
    SetupRun(const SetupRun&) = delete;
    SetupRun& operator=(const SetupRun&) = delete;

    // Starts the worker thread; a run is started once.
    void start();
    // Waits for the worker thread; true when the run succeeded.
    bool wait();
    SetupStatus status() const;

    std::atomic<bool> cancel{false};

private:
    struct DiscImage;

    void run();
    // The phases of a run, in order. Each returns false once the run has failed, the failure reported.
    void runPhases();
    std::unique_ptr<SetupLease> lockDataFolder();
    bool openTimingRecord();
    bool proveRelease(const std::filesystem::path& buildDir, std::string& identity);
    bool stageBuilderCopy();
    bool runSteps();
    std::vector<DiscImage> planRun();
    bool checkDiscs(std::vector<DiscImage>& images);
    bool copyDiscs(std::vector<DiscImage>& images);
    bool runStepFunctions();
    bool recordBuild(const std::filesystem::path& buildDir, const std::string& identity);
    void finishRun(kelvane::timing::Stage& setup, std::unique_ptr<SetupLease> lease,
                   const std::filesystem::path& buildDir);
    bool runStep(Step step, const char* stageName,
                 const std::function<bool(const StepEnvironment&, std::string&)>& call);
    void enter(Step step);
    void fail(const std::string& text);
    void progress(double fraction, const std::string& message);
    void log(const std::string& line);
    std::int64_t elapsedMicros() const;

    const SetupOptions options;
    SetupSteps steps;
    // The release the steps build from: the options' release, or the builder copy once it is staged.
    SetupLayout stepRelease;
    // The run's log folder: the options' one, or below it the folder of this run once its id is known.
    std::filesystem::path logs;
    RunEffects& effects;
    mutable std::mutex mutex;
    SetupStatus status_;
    std::thread thread;
    std::mutex logFileMutex;
    std::ofstream timingLog;
    std::unique_ptr<kelvane::timing::Session> session;
    std::uint64_t timingParentId = 0;
    std::chrono::steady_clock::time_point startTime;
    bool started = false;
    bool ok = false;
};

}  // namespace verdax::setup
