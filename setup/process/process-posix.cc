// Child processes on Linux. Windows contains a child's tree in a job object; here every child gets a
// small keeper process of its own instead. The keeper is a child subreaper, so any process of the tree
// that loses its parent (also one that called setsid() or double-forked) becomes the keeper's child and
// cannot escape. It starts the tool in a process group of its own, and when the tool ends or the caller
// cancels, it kills the tool's group and then every child it has, again and again, until none is left,
// and reaps them all. It dies with the setup process (PR_SET_PDEATHSIG), cleaning up first.
//
// Between fork() and exec() of a multi-threaded program only async-signal-safe calls are allowed, so
// the keeper works with system calls and fixed buffers only: no allocation, no streams, no locks.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "setup/process/process.h"

namespace verdax::setup {

namespace {

// Messages from the keeper to the setup process, one per packet.
enum KeeperEvent : std::int32_t {
    kContainFailed = 1,  // value: errno
    kStartFailed,        // value: errno
    kStarted,            // value: the tool's process id
    kCleanupFailed,      // value: CleanupProblem, code: errno
    kFinished,           // value: exit code
};

enum CleanupProblem : std::int32_t { kEnumerate = 1, kTerminate, kWaitOwned };

struct KeeperMessage {
    std::int32_t event;
    std::int32_t value;
    std::int32_t code;
};

const char* cleanupText(std::int32_t problem) {
    switch (problem) {
    case kEnumerate: return "cannot enumerate owned job processes";
    case kTerminate: return "cannot terminate owned job";
    default: return "cannot wait for owned process termination";
    }
}

// The tool's exit code when the cleanup had to end it, as a terminated job reports on Windows.
constexpr int kTerminationCode = 1;

// ---- async-signal-safe helpers (used between fork and exec) ----

void send(int socket, std::int32_t event, std::int32_t value, std::int32_t code = 0) {
    KeeperMessage message{event, value, code};
    while (::send(socket, &message, sizeof message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

struct LinuxDirent64 {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

bool parseNumber(const char* text, long& number) {
    if (*text < '0' || *text > '9') return false;
    long value = 0;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9') return false;
        value = value * 10 + (*text - '0');
    }
    number = value;
    return true;
}

// Calls visit(number) for every all-digit entry of an open folder. False when it cannot be read.
template <typename Visit>
bool forEachNumberedEntry(int folder, Visit visit) {
    alignas(8) char buffer[8192];
    for (;;) {
        long got = ::syscall(SYS_getdents64, folder, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) return true;
        for (long at = 0; at < got;) {
            auto* entry = reinterpret_cast<LinuxDirent64*>(buffer + at);
            at += entry->d_reclen;
            long number;
            if (parseNumber(entry->d_name, number)) visit(number);
        }
    }
}

// Closes every descriptor from 3 up except those in `keep` (sorted ascending, all >= 3).
void closeAllExcept(const int* keep, int count) {
    unsigned low = 3;
    bool rangeWorks = true;
    for (int i = 0; i <= count && rangeWorks; ++i) {
        unsigned high = i < count ? static_cast<unsigned>(keep[i]) : ~0u;
        if (high > low && ::syscall(SYS_close_range, low, high - 1, 0) != 0) rangeWorks = false;
        if (i < count) low = static_cast<unsigned>(keep[i]) + 1;
    }
    if (rangeWorks) return;
    // Older kernels: close what /proc lists, reading the list again after closing.
    for (bool closedAny = true; closedAny;) {
        closedAny = false;
        int folder = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) return;
        long toClose[256];
        int pending = 0;
        forEachNumberedEntry(folder, [&](long fd) {
            if (fd < 3 || fd == folder || pending == 256) return;
            for (int i = 0; i < count; ++i)
                if (keep[i] == fd) return;
            toClose[pending++] = fd;
        });
        ::close(folder);
        for (int i = 0; i < pending; ++i) ::close(static_cast<int>(toClose[i]));
        closedAny = pending > 0;
    }
}

void sortSmall(int* values, int count) {
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && values[j] < values[j - 1]; --j) {
            int t = values[j];
            values[j] = values[j - 1];
            values[j - 1] = t;
        }
}

// Reads the state letter and parent id from /proc/<pid>/stat. False when the process is gone.
bool readProcessParent(long pid, char& state, long& parent) {
    char path[64] = "/proc/";
    char digits[24];
    int length = 0;
    for (long rest = pid; length == 0 || rest > 0; rest /= 10) digits[length++] = static_cast<char>('0' + rest % 10);
    int at = 6;
    while (length > 0) path[at++] = digits[--length];
    std::memcpy(path + at, "/stat", 6);

    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[512];
    ssize_t got;
    do {
        got = ::read(fd, text, sizeof text - 1);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got <= 0) return false;
    text[got] = 0;
    // The command name in parentheses may hold anything, so the fields start after the last ')'.
    char* close = std::strrchr(text, ')');
    if (!close || close[1] != ' ' || !close[2] || close[3] != ' ') return false;
    state = close[2];
    long value = 0;
    const char* p = close + 4;
    if (*p < '0' || *p > '9') return false;
    for (; *p >= '0' && *p <= '9'; ++p) value = value * 10 + (*p - '0');
    parent = value;
    return true;
}

struct KeeperState {
    int socket;
    pid_t tool;
    bool toolReaped = false;
    int toolStatus = 0;
    bool reported[4] = {false, false, false, false};

    void problem(std::int32_t kind, int code) {
        if (reported[kind]) return;
        reported[kind] = true;
        send(socket, kCleanupFailed, kind, code);
    }
};

// Reaps every child that has ended; remembers the tool's status. False once no child is left.
bool reapEnded(KeeperState& state, bool block) {
    for (;;) {
        int status = 0;
        pid_t pid = ::waitpid(-1, &status, block ? 0 : WNOHANG);
        if (pid > 0) {
            if (pid == state.tool) {
                state.toolReaped = true;
                state.toolStatus = status;
            }
            block = false;
            continue;
        }
        if (pid == 0) return true;
        if (errno == EINTR) continue;
        if (errno != ECHILD) state.problem(kWaitOwned, errno);
        return false;
    }
}

// Ends everything below the keeper. Only the keeper's own children are signalled: a child that has
// ended stays a zombie until the keeper reaps it, so its process id cannot be reused meanwhile and no
// unrelated process is ever hit. Killing a child hands its children to the keeper (it is their
// subreaper), so repeating until no child is left ends the whole tree, however deep.
void killTree(KeeperState& state) {
    // The tool's group first: most of a tree lives there, and this ends it in one call. The tool is
    // not reaped yet, so its id still names this group.
    if (::kill(-state.tool, SIGKILL) != 0 && errno != ESRCH && errno != EPERM) state.problem(kTerminate, errno);
    const long self = ::getpid();
    for (;;) {
        int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (proc < 0) {
            state.problem(kEnumerate, errno);
            reapEnded(state, false);
            return;
        }
        int living = 0;
        bool listed = forEachNumberedEntry(proc, [&](long pid) {
            char processState;
            long parent;
            if (!readProcessParent(pid, processState, parent) || parent != self) return;
            if (processState == 'Z') return;
            ++living;
            if (::kill(static_cast<pid_t>(pid), SIGKILL) != 0 && errno != ESRCH) state.problem(kTerminate, errno);
        });
        int listError = errno;
        ::close(proc);
        if (!listed) {
            state.problem(kEnumerate, listError);
            reapEnded(state, false);
            return;
        }
        // Wait for one of the killed children to end before looking again.
        if (!reapEnded(state, living > 0) && living == 0) return;
    }
}

int exitCodeOf(int status, bool terminatedByCleanup) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (terminatedByCleanup) return kTerminationCode;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return kTerminationCode;
}

struct KeeperSetup {
    pid_t setupProcess;
    int socket;
    int log;
    const char* program;
    char* const* argv;
    const char* workingFolder;  // null: inherit
};

// Starts `program` with the signal state a fresh process expects: ignored signals and a blocked mask
// would otherwise survive exec. Returns errno, as exec returns only on failure.
int execProgram(const char* program, char* const* argv) {
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execvp(program, argv);
    return errno;
}

void reportError(int fd, int code) {
    while (::write(fd, &code, sizeof code) < 0 && errno == EINTR) {
    }
}

[[noreturn]] void runTool(const KeeperSetup& setup, int execReport) {
    ::setpgid(0, 0);
    // Should the keeper be killed outright, at least the tool does not outlive it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    int error = 0;
    if (::dup2(setup.log, 1) < 0 || ::dup2(setup.log, 2) < 0) error = errno;
    if (!error && setup.workingFolder && ::chdir(setup.workingFolder) != 0) error = errno;
    if (!error) error = execProgram(setup.program, setup.argv);
    reportError(execReport, error);
    ::_exit(127);
}

[[noreturn]] void keeperMain(const KeeperSetup& setup) {
    int keep[] = {setup.socket, setup.log};
    sortSmall(keep, 2);
    closeAllExcept(keep, 2);
    // Out of the terminal's foreground group: ctrl-c reaches the setup process, whose end then tells
    // the keeper to clean up, instead of killing the keeper before it could.
    ::setpgid(0, 0);
    // Outside the foreground group, a read from the terminal would stop the tool (SIGTTIN) and the run
    // would wait for it forever. No tool gets input from the player: a read sees the end at once.
    int empty = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (empty < 0 || (empty == 0 ? ::fcntl(0, F_SETFD, 0) : ::dup2(empty, 0)) < 0) {
        send(setup.socket, kStartFailed, errno);
        ::_exit(0);
    }
    if (empty != 0) ::close(empty);

    sigset_t signals;
    sigemptyset(&signals);
    for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&signals, sig);
    ::sigprocmask(SIG_SETMASK, &signals, nullptr);
    int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);

    if (signalFd < 0 || ::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        send(setup.socket, kContainFailed, errno);
        ::_exit(0);
    }
    if (::getppid() != setup.setupProcess) ::_exit(0);  // the setup process is already gone

    int execPipe[2];
    if (::pipe2(execPipe, O_CLOEXEC) != 0) {
        send(setup.socket, kStartFailed, errno);
        ::_exit(0);
    }
    KeeperState state{setup.socket, ::fork()};
    if (state.tool < 0) {
        send(setup.socket, kStartFailed, errno);
        ::_exit(0);
    }
    if (state.tool == 0) {
        ::close(execPipe[0]);
        runTool(setup, execPipe[1]);
    }
    ::close(execPipe[1]);
    ::close(setup.log);
    // Also set here: the tool's own exec must not race with a signal to the group.
    ::setpgid(state.tool, state.tool);

    int execError = 0;
    ssize_t got;
    do {
        got = ::read(execPipe[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    ::close(execPipe[0]);
    if (got == static_cast<ssize_t>(sizeof execError)) {
        send(setup.socket, kStartFailed, execError);
        killTree(state);
        ::_exit(0);
    }
    send(setup.socket, kStarted, state.tool);

    // Wait for the tool to end or for a request to stop. The tool is only observed here, not reaped,
    // so its process and group id stay reserved until the cleanup is done.
    bool toolEnded = false;
    while (!toolEnded) {
        pollfd watched[2] = {{setup.socket, POLLIN, 0}, {signalFd, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (watched[0].revents) {
            // A stop request, or the setup process went away. The request is read: a socket closed
            // with unread data would reset the connection and lose the final report.
            char request[16];
            while (::recv(setup.socket, request, sizeof request, MSG_DONTWAIT) > 0) {
            }
            break;
        }
        if (watched[1].revents) {
            signalfd_siginfo info;
            bool stop = false;
            while (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                if (info.ssi_signo != SIGCHLD && info.ssi_signo != SIGPIPE) stop = true;
            if (stop) break;
            siginfo_t ended{};
            if (::waitid(P_PID, static_cast<id_t>(state.tool), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                ended.si_pid == state.tool)
                toolEnded = true;
        }
    }

    killTree(state);
    int code = state.toolReaped ? exitCodeOf(state.toolStatus, !toolEnded) : kTerminationCode;
    if (!state.toolReaped) state.problem(kWaitOwned, ECHILD);
    send(setup.socket, kFinished, code);
    ::_exit(0);
}

// Descriptors 0 to 2 are the child's standard streams; a descriptor of ours must never sit there (it can,
// when the setup process runs with a standard stream closed).
int aboveStandardStreams(int fd) {
    if (fd < 0 || fd > 2) return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int code = errno;
    ::close(fd);
    errno = code;
    return moved;
}

std::string withCode(const char* text, int code) { return std::string(text) + " (error " + std::to_string(code) + ")"; }

// The program path as exec needs it. A relative path with a folder part names a file relative to the
// setup's current folder (as on Windows), not to the child's working folder.
std::string programPath(const std::filesystem::path& executable) {
    if (executable.is_relative() && executable.has_parent_path()) {
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(executable, ec);
        if (!ec) return absolute.string();
    }
    return executable.string();
}

struct Argv {
    std::vector<std::string> storage;
    std::vector<char*> pointers;

    Argv(const std::filesystem::path& executable, const std::vector<std::string>& arguments) {
        storage.push_back(executable.string());
        storage.insert(storage.end(), arguments.begin(), arguments.end());
        for (auto& text : storage) pointers.push_back(text.data());
        pointers.push_back(nullptr);
    }
};

}  // namespace

ProcessResult runProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                         const std::filesystem::path& workingFolder, const std::filesystem::path& logFile,
                         const std::atomic<bool>* cancel) {
    ProcessResult result;
    auto fail = [&](std::string message) {
        if (result.error.empty()) result.error = std::move(message);
    };
    try {
        int log = aboveStandardStreams(::open(logFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
        if (log < 0) {
            result.error = "cannot open the log " + logFile.string();
            return result;
        }
        const std::string program = programPath(executable);
        const std::string folder = workingFolder.string();
        Argv argv(executable, arguments);
        KeeperSetup setup{
            ::getpid(), -1, log, program.c_str(), argv.pointers.data(), folder.empty() ? nullptr : folder.c_str()};

        int sockets[2];
        bool paired = ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) == 0;
        if (paired) {
            sockets[0] = aboveStandardStreams(sockets[0]);
            sockets[1] = aboveStandardStreams(sockets[1]);
            if (sockets[0] < 0 || sockets[1] < 0) {
                int code = errno;
                if (sockets[0] >= 0) ::close(sockets[0]);
                if (sockets[1] >= 0) ::close(sockets[1]);
                errno = code;
                paired = false;
            }
        }
        if (!paired) {
            int code = errno;
            ::close(log);
            result.error = withCode(("cannot start " + executable.string()).c_str(), code);
            return result;
        }
        setup.socket = sockets[1];
        pid_t keeper = ::fork();
        if (keeper == 0) {
            ::close(sockets[0]);
            keeperMain(setup);
        }
        int forkError = errno;
        ::close(sockets[1]);
        ::close(log);
        if (keeper < 0) {
            ::close(sockets[0]);
            result.error = withCode(("cannot start " + executable.string()).c_str(), forkError);
            return result;
        }

        bool finished = false;
        bool stopSent = false;
        int code = -1;
        for (;;) {
            if (cancel && cancel->load() && !stopSent && !finished) {
                char stop = 1;
                ::send(sockets[0], &stop, 1, MSG_NOSIGNAL);
                stopSent = true;
                result.cancelled = true;
            }
            pollfd watched{sockets[0], POLLIN, 0};
            int ready = ::poll(&watched, 1, 100);
            if (ready < 0) {
                if (errno == EINTR) continue;
                fail(withCode("cannot wait for child", errno));
                // Without a working wait, ask the keeper to end the tree now rather than never.
                char stop = 1;
                ::send(sockets[0], &stop, 1, MSG_NOSIGNAL);
                stopSent = true;
                ::shutdown(sockets[0], SHUT_WR);
                KeeperMessage message;
                while (::recv(sockets[0], &message, sizeof message, 0) > 0) {
                }
                break;
            }
            if (ready == 0) continue;
            KeeperMessage message;
            ssize_t got = ::recv(sockets[0], &message, sizeof message, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            if (got != static_cast<ssize_t>(sizeof message)) continue;
            switch (message.event) {
            case kContainFailed: fail("cannot safely contain the child process tree"); break;
            case kStartFailed: fail(withCode(("cannot start " + executable.string()).c_str(), message.value)); break;
            case kStarted: result.started = true; break;
            case kCleanupFailed: fail(withCode(cleanupText(message.value), message.code)); break;
            case kFinished:
                finished = true;
                code = message.value;
                break;
            default: break;
            }
        }
        ::close(sockets[0]);

        int status = 0;
        pid_t waited;
        do {
            waited = ::waitpid(keeper, &status, 0);
        } while (waited < 0 && errno == EINTR);
        if (waited < 0) fail(withCode("cannot wait for direct child cleanup", errno));
        // A keeper that vanished before reporting the end could not guarantee the tree is gone.
        if (result.started && !finished) fail("cannot safely contain the child process tree");
        result.exitCode = result.error.empty() && result.started ? code : -1;
        return result;
    } catch (const std::exception& e) {
        fail(e.what());
        result.exitCode = -1;
        return result;
    }
}

bool launchDetached(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                    const std::filesystem::path& workingFolder, std::string& error) {
    try {
        const std::string program = programPath(executable);
        const std::string folder = workingFolder.string();
        Argv argv(executable, arguments);
        const std::string failure = "cannot start " + executable.string();

        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) {
            error = withCode(failure.c_str(), errno);
            return false;
        }
        report[0] = aboveStandardStreams(report[0]);
        report[1] = aboveStandardStreams(report[1]);
        if (report[0] < 0 || report[1] < 0) {
            error = withCode(failure.c_str(), errno);
            if (report[0] >= 0) ::close(report[0]);
            if (report[1] >= 0) ::close(report[1]);
            return false;
        }
        pid_t middle = ::fork();
        if (middle == 0) {
            // A new session without a terminal, then a second fork so the program is no one's child here
            // and nothing is left to reap.
            ::setsid();
            pid_t program_pid = ::fork();
            if (program_pid != 0) {
                if (program_pid < 0) reportError(report[1], errno);
                ::_exit(0);
            }
            int code = 0;
            int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0) code = errno;
            for (int fd = 0; fd < 3; ++fd) ::fcntl(fd, F_SETFD, 0);
            // Nothing of the setup (its lock file above all) may stay open in a program that outlives it.
            int keep[] = {report[1]};
            closeAllExcept(keep, 1);
            if (!code && !folder.empty() && ::chdir(folder.c_str()) != 0) code = errno;
            if (!code) code = execProgram(program.c_str(), argv.pointers.data());
            reportError(report[1], code);
            ::_exit(127);
        }
        int forkError = errno;
        ::close(report[1]);
        if (middle < 0) {
            ::close(report[0]);
            error = withCode(failure.c_str(), forkError);
            return false;
        }
        int status;
        while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
        }
        int code = 0;
        ssize_t got;
        do {
            got = ::read(report[0], &code, sizeof code);
        } while (got < 0 && errno == EINTR);
        ::close(report[0]);
        if (got == static_cast<ssize_t>(sizeof code)) {
            error = withCode(failure.c_str(), code);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

}  // namespace verdax::setup
