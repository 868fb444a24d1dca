/*
 * Implements two verdax_tool commands: sync mirrors one folder into another and counts progress
 * callbacks, and run starts a child process. run takes an optional log, working folder, timed
 * cancellation and line observation. During run, a helper thread and the main thread share a
 * cancel flag and a mutex-guarded done flag, and the helper is joined before the command returns.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "setup/process/process.h"
#include "setup/files/sync_directory.h"
#include "timing/timing.h"
#include "tools/tool_command.h"

namespace {

// sync SRC DST [--keep-source]
int syncCommand(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    bool keepSource = false;
    for (const std::string& arg : args) {
        // --keep-source may appear anywhere among the arguments; every other word is positional.
        if (arg == "--keep-source")
            keepSource = true;
        else
            positional.push_back(arg);
    }
    if (positional.size() != 2) return verdax::tool::usageError("sync");
    unsigned long long calls = 0;
    std::string error;
    bool ok = verdax::setup::syncDirectory(positional[0], positional[1], error, keepSource,
                                           [&](std::uint64_t, std::uint64_t) {
                                               ++calls;
                                               return true;
                                           });
    std::fprintf(stderr, "progress calls: %llu\n", calls);
    if (!ok) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("ok\n");
    return 0;
}

int runUsage() { return verdax::tool::usageError("run"); }

// run [--log FILE] [--cwd DIR] [--cancel-after-ms N] [--observe] -- PROGRAM ARGS...
int runCommand(const std::vector<std::string>& args) {
    std::filesystem::path logFile;
    std::filesystem::path workingFolder;
    long cancelAfterMs = -1;
    bool observe = false;
    std::size_t at = 0;
    // Options end at --; an option that needs a value but is the last argument falls through to a
    // usage error.
    for (; at < args.size() && args[at] != "--"; ++at) {
        const std::string& option = args[at];
        const bool hasValue = at + 1 < args.size();
        if (option == "--log" && hasValue) {
            logFile = args[++at];
        } else if (option == "--cwd" && hasValue) {
            workingFolder = args[++at];
        } else if (option == "--cancel-after-ms" && hasValue) {
            char* end = nullptr;
            cancelAfterMs = std::strtol(args[++at].c_str(), &end, 10);
            if (*end || cancelAfterMs < 0) return runUsage();
        } else if (option == "--observe") {
            observe = true;
        } else {
            return runUsage();
        }
    }
    // Needs a -- with a program after it; with no --, at equals args.size() and this check fails.
    if (at + 1 >= args.size()) return runUsage();
    const std::string program = args[at + 1];
    const std::vector<std::string> arguments(args.begin() + static_cast<long>(at) + 2, args.end());

    // Without --log the output goes to a temporary log, shown on standard error afterwards.
    const bool ownLog = logFile.empty();
    if (ownLog)
        logFile = std::filesystem::temp_directory_path() / ("verdax_tool-run-" + kelvane::timing::newRunId() + ".log");

    std::atomic<bool> cancel{false};
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::thread canceller;
    if (cancelAfterMs >= 0)
        canceller = std::thread([&] {
            std::unique_lock<std::mutex> guard(lock);
            // Waits up to N milliseconds for done and sets cancel only on a timeout with done
            // still false; the predicate also covers a done that was set before the wait began.
            if (!finished.wait_for(guard, std::chrono::milliseconds(cancelAfterMs), [&] { return done; }))
                cancel = true;
        });

    verdax::setup::ProcessResult result;
    if (observe)
        result = verdax::setup::runProcessObserved(
            program, arguments, workingFolder, logFile,
            [](const std::string& line) {
                std::printf("line: %s\n", line.c_str());
                std::fflush(stdout);
                return true;
            },
            &cancel);
    else
        result = verdax::setup::runProcess(program, arguments, workingFolder, logFile, &cancel);
    {
        // done is set under the lock before notifying, so the canceller either sees it in its
        // predicate or is woken. The join follows because the thread uses these locals by
        // reference.
        std::lock_guard<std::mutex> guard(lock);
        done = true;
    }
    finished.notify_all();
    if (canceller.joinable()) canceller.join();

    if (ownLog) {
        std::ifstream in(logFile, std::ios::binary);
        // The whole log is copied to standard error before the file is removed; a failed removal
        // is ignored.
        std::cerr << in.rdbuf();
        std::error_code ignored;
        std::filesystem::remove(logFile, ignored);
    }
    std::printf("started=%d exit=%d cancelled=%d error=%s\n", result.started ? 1 : 0, result.exitCode,
                result.cancelled ? 1 : 0, result.error.c_str());
    // The child's outcome is only printed; the command itself exits with 0.
    return 0;
}

const verdax::tool::ToolRegistration runRegistration{
    {"run", "[--log FILE] [--cwd DIR] [--cancel-after-ms N] [--observe] -- PROGRAM ARGS...   run a contained child",
     runCommand}};

const verdax::tool::ToolRegistration syncRegistration{
    {"sync", "SRC DST [--keep-source]   mirror a folder, touching only what changed", syncCommand}};

}  // namespace
