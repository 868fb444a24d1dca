// launchDetached on Linux: a new session without a terminal, and a second fork so the program is no one's
// child here and nothing is left to reap.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "setup/process/descriptor-posix.h"
#include "setup/process/error_text.h"
#include "setup/process/exec_program-posix.h"
#include "setup/process/process.h"

namespace verdax::setup {

using namespace detail;

namespace {

// In the child of fork(): async-signal-safe calls only.
[[noreturn]] void startDetached(const char* program, char* const* argv, const char* folder, int report) {
    ::setsid();
    pid_t programPid = ::fork();
    if (programPid != 0) {
        if (programPid < 0) writeReport(report, errno);
        ::_exit(0);
    }
    int code = 0;
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0) code = errno;
    for (int fd = 0; fd < 3; ++fd) ::fcntl(fd, F_SETFD, 0);
    // Nothing of the setup (its lock file above all) may stay open in a program that outlives it.
    int keep[] = {report};
    closeAllExcept(keep, 1);
    if (!code && folder && ::chdir(folder) != 0) code = errno;
    if (!code) code = execProgram(program, argv);
    writeReport(report, code);
    ::_exit(127);
}

}  // namespace

bool launchDetached(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                    const std::filesystem::path& workingFolder, std::string& error) {
    try {
        const std::string program = programPath(executable);
        const std::string folder = workingFolder.string();
        Argv argv(executable, arguments);
        const std::string failure = "cannot start " + executable.string();

        Descriptor reportRead, reportWrite;
        if (!openPipe(reportRead, reportWrite)) {
            error = withCode(failure, errno);
            return false;
        }
        pid_t middle = ::fork();
        if (middle == 0)
            startDetached(program.c_str(), argv.pointers.data(), folder.empty() ? nullptr : folder.c_str(),
                          reportWrite.get());
        if (middle < 0) {
            error = withCode(failure, errno);
            return false;
        }
        reportWrite.reset();
        int status;
        while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
        }
        int code = 0;
        if (readReport(reportRead.get(), code)) {
            error = withCode(failure, code);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

}  // namespace verdax::setup
