// runProcess on Windows: every child runs in a job object of its own, created for it while the child is
// still suspended, so neither the child nor anything it starts can run outside the job. The job kills
// what is left in it when its last handle closes, which is also what happens when the setup process
// dies.

#include <windows.h>

#include <exception>

#include "setup/process/command_line-win32.h"
#include "setup/process/error_text.h"
#include "setup/process/handle-win32.h"
#include "setup/process/job-win32.h"
#include "setup/process/process.h"

namespace verdax::setup {

using detail::Handle;
using detail::utf8Text;

namespace {

void note(ProcessResult& result, const std::string& text) {
    if (result.error.empty()) result.error = text;
}

void noteCode(ProcessResult& result, const char* text, DWORD code = ::GetLastError()) {
    if (result.error.empty()) result.error = detail::withCode(text, code);
}

// A job that kills its processes when its last handle closes, holding `process`. Empty when any step
// fails.
Handle containIn(HANDLE process) {
    Handle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job) return job;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !::AssignProcessToJobObject(job.get(), process))
        return Handle();
    return job;
}

// Waits for the child to end, reading the cancel flag at every time-out.
void waitForChild(HANDLE process, const std::atomic<bool>* cancel, ProcessResult& result) {
    for (;;) {
        const DWORD waited = ::WaitForSingleObject(process, 100);
        if (waited == WAIT_OBJECT_0) return;
        if (waited != WAIT_TIMEOUT) {
            noteCode(result, "cannot wait for child");
            return;
        }
        if (cancel && cancel->load()) {
            result.cancelled = true;
            return;
        }
    }
}

ProcessResult run(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                  const std::filesystem::path& workingFolder, const std::filesystem::path& logFile,
                  const std::atomic<bool>* cancel) {
    ProcessResult result;
    std::wstring line = detail::commandLine(executable, arguments);

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle log(::CreateFileW(logFile.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!log) {
        result.error = "cannot open the log " + utf8Text(logFile);
        return result;
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = log.get();
    startup.hStdError = log.get();
    PROCESS_INFORMATION created{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr,
                          workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup, &created)) {
        const DWORD code = ::GetLastError();
        noteCode(result, ("cannot start " + utf8Text(executable)).c_str(), code);
        return result;
    }
    Handle process(created.hProcess);
    Handle thread(created.hThread);

    Handle job = containIn(process.get());
    if (!job) {
        // Still suspended: it has run no instruction and started nothing.
        ::TerminateProcess(process.get(), 1);
        ::WaitForSingleObject(process.get(), INFINITE);
        result.error = "cannot safely contain the child process tree";
        return result;
    }

    if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        noteCode(result, "cannot resume contained child");
    } else {
        result.started = true;
        waitForChild(process.get(), cancel, result);
    }

    // Also after a normal exit: processes the child left running end here.
    windows_process::stopAndWait(job.get(), result.error);
    job.reset();

    if (::WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0)
        noteCode(result, "cannot wait for direct child cleanup");
    DWORD exitCode = 0;
    if (!::GetExitCodeProcess(process.get(), &exitCode)) noteCode(result, "cannot read child exit code");
    result.exitCode = result.error.empty() ? static_cast<std::int32_t>(exitCode) : -1;
    return result;
}

}  // namespace

ProcessResult runProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                         const std::filesystem::path& workingFolder, const std::filesystem::path& logFile,
                         const std::atomic<bool>* cancel) {
    try {
        return run(executable, arguments, workingFolder, logFile, cancel);
    } catch (const std::exception& e) {
        ProcessResult result;
        note(result, e.what());
        return result;
    }
}

}  // namespace verdax::setup
