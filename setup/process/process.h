#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace verdax::setup {

// What became of one child process. A call succeeded when `error` is empty; `exitCode` then tells
// whether the tool itself succeeded.
struct ProcessResult {
    bool started = false;        // the child was created inside its containment and runs
    std::int32_t exitCode = -1;  // -1 whenever `error` is set
    bool cancelled = false;      // stopped because the cancel flag was set or the observer asked
    std::string error;           // first problem met
};

// One line of a child's output, without its line end. Returning false asks to stop the child.
using OutputObserver = std::function<bool(const std::string& line)>;

// Runs `executable` (searched on PATH when it has no folder part) with `arguments`, standard output
// and standard error appended to `logFile`, in `workingFolder` (inherited when empty). Blocks until the
// child and everything it started, directly or not, have ended; the cancel flag is read every 100 ms
// and ends the whole tree. Never throws.
ProcessResult runProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                         const std::filesystem::path& workingFolder, const std::filesystem::path& logFile,
                         const std::atomic<bool>* cancel = nullptr);

// runProcess, while the calling thread follows the log and hands every new output line to `observer`
// (only output written after the call began; a last line without line end is handed over at the end).
// A line that grows beyond 128 KiB before its end is seen is left out whole: its start is no longer kept.
ProcessResult runProcessObserved(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                                 const std::filesystem::path& workingFolder, const std::filesystem::path& logFile,
                                 const OutputObserver& observer, const std::atomic<bool>* cancel = nullptr);

// Starts a program that outlives the setup program (the built game, a file browser) and does not wait.
bool launchDetached(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                    const std::filesystem::path& workingFolder, std::string& error);

// Appends `argument` to a Windows command line so that the standard Windows argument splitting gives it
// back unchanged. Only ASCII characters are special, so UTF-8 and UTF-16 text are quoted alike.
void appendQuoted(std::string& commandLine, std::string_view argument);
void appendQuoted(std::wstring& commandLine, std::wstring_view argument);

}  // namespace verdax::setup
