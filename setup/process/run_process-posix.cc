// runProcess on Linux: the setup side of a keeper (keeper-posix.h), which starts the tool, contains its
// tree and reports back over a socket.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "setup/process/descriptor-posix.h"
#include "setup/process/error_text.h"
#include "setup/process/exec_program-posix.h"
#include "setup/process/keeper-posix.h"
#include "setup/process/process.h"

namespace verdax::setup {

using namespace detail;

namespace {

void note(ProcessResult& result, std::string message) {
    if (result.error.empty()) result.error = std::move(message);
}

void askToStop(int socket) {
    char stop = 1;
    ::send(socket, &stop, 1, MSG_NOSIGNAL);
}

// Follows the keeper's reports until it has said all it will, passing on a cancel request. Returns the
// tool's exit code once the keeper reported the end (the tree is gone then), else nothing.
std::optional<int> followKeeper(int socket, const std::atomic<bool>* cancel, const std::string& executable,
                                ProcessResult& result) {
    std::optional<int> finished;
    bool stopSent = false;
    for (;;) {
        if (cancel && cancel->load() && !stopSent && !finished) {
            askToStop(socket);
            stopSent = true;
            result.cancelled = true;
        }
        pollfd watched{socket, POLLIN, 0};
        int ready = ::poll(&watched, 1, 100);
        if (ready < 0) {
            if (errno == EINTR) continue;
            note(result, withCode("cannot wait for child", errno));
            // Without a working wait, ask the keeper to end the tree now rather than never.
            askToStop(socket);
            ::shutdown(socket, SHUT_WR);
            KeeperMessage message;
            while (::recv(socket, &message, sizeof message, 0) > 0) {
            }
            return finished;
        }
        if (ready == 0) continue;
        KeeperMessage message;
        ssize_t got = ::recv(socket, &message, sizeof message, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return finished;
        if (got != static_cast<ssize_t>(sizeof message)) continue;
        switch (message.event) {
        case kContainFailed: note(result, "cannot safely contain the child process tree"); break;
        case kStartFailed: note(result, withCode("cannot start " + executable, message.value)); break;
        case kStarted: result.started = true; break;
        case kCleanupFailed: note(result, withCode(cleanupText(message.value), message.code)); break;
        case kFinished: finished = message.value; break;
        default: break;
        }
    }
}

}  // namespace

ProcessResult runProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                         const std::filesystem::path& workingFolder, const std::filesystem::path& logFile,
                         const std::atomic<bool>* cancel) {
    ProcessResult result;
    try {
        Descriptor log =
            aboveStandardStreams(Descriptor(::open(logFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666)));
        if (!log) {
            result.error = "cannot open the log " + logFile.string();
            return result;
        }
        const std::string program = programPath(executable);
        const std::string folder = workingFolder.string();
        Argv argv(executable, arguments);
        Descriptor ours, theirs;
        if (!openSocketPair(ours, theirs)) {
            result.error = withCode("cannot start " + executable.string(), errno);
            return result;
        }

        const pid_t self = ::getpid();
        pid_t keeper = ::fork();
        if (keeper == 0)
            keeperMain({self, theirs.get(), log.get(), program.c_str(), argv.pointers.data(),
                        folder.empty() ? nullptr : folder.c_str()});
        if (keeper < 0) {
            result.error = withCode("cannot start " + executable.string(), errno);
            return result;
        }
        // The keeper holds these now; the socket must close here, or the keeper's end would not be seen.
        theirs.reset();
        log.reset();

        const std::optional<int> code = followKeeper(ours.get(), cancel, executable.string(), result);
        ours.reset();

        int status = 0;
        pid_t waited;
        do {
            waited = ::waitpid(keeper, &status, 0);
        } while (waited < 0 && errno == EINTR);
        if (waited < 0) note(result, withCode("cannot wait for direct child cleanup", errno));
        // A keeper that vanished before reporting the end could not guarantee the tree is gone.
        if (result.started && !code) note(result, "cannot safely contain the child process tree");
        result.exitCode = result.error.empty() && result.started ? code.value_or(-1) : -1;
        return result;
    } catch (const std::exception& e) {
        note(result, e.what());
        result.exitCode = -1;
        return result;
    }
}

}  // namespace verdax::setup
