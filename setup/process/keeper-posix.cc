#include "setup/process/keeper-posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "setup/process/descriptor-posix.h"
#include "setup/process/exec_program-posix.h"
#include "setup/process/numbered_entries-posix.h"

namespace verdax::setup::detail {

const char* cleanupText(std::int32_t problem) {
    switch (problem) {
    case kEnumerate: return "cannot enumerate owned job processes";
    case kTerminate: return "cannot terminate owned job";
    default: return "cannot wait for owned process termination";
    }
}

namespace {

// The tool's exit code when the cleanup had to end it, as a terminated job reports on Windows.
constexpr int kTerminationCode = 1;

void send(int socket, std::int32_t event, std::int32_t value, std::int32_t code = 0) {
    KeeperMessage message{event, value, code};
    while (::send(socket, &message, sizeof message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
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

    char text[512];
    ssize_t got;
    {
        Descriptor fd(::open(path, O_RDONLY | O_CLOEXEC));
        if (!fd) return false;
        do {
            got = ::read(fd.get(), text, sizeof text - 1);
        } while (got < 0 && errno == EINTR);
    }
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
        Descriptor proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!proc) {
            state.problem(kEnumerate, errno);
            reapEnded(state, false);
            return;
        }
        int living = 0;
        bool listed = forEachNumberedEntry(proc.get(), [&](long pid) {
            char processState;
            long parent;
            if (!readProcessParent(pid, processState, parent) || parent != self) return;
            if (processState == 'Z') return;
            ++living;
            if (::kill(static_cast<pid_t>(pid), SIGKILL) != 0 && errno != ESRCH) state.problem(kTerminate, errno);
        });
        if (!listed) {
            state.problem(kEnumerate, errno);
            reapEnded(state, false);
            return;
        }
        proc.reset();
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

[[noreturn]] void runTool(const KeeperSetup& setup, int execReport) {
    ::setpgid(0, 0);
    // Should the keeper be killed outright, at least the tool does not outlive it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    int error = 0;
    if (::dup2(setup.log, 1) < 0 || ::dup2(setup.log, 2) < 0) error = errno;
    if (!error && setup.workingFolder && ::chdir(setup.workingFolder) != 0) error = errno;
    if (!error) error = execProgram(setup.program, setup.argv);
    writeReport(execReport, error);
    ::_exit(127);
}

// Standard input of the tree: out of the foreground group, a read from the terminal would stop the tool
// (SIGTTIN) and the run would wait for it forever. No tool gets input from the player: a read sees the
// end at once.
bool emptyStandardInput() {
    Descriptor empty(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!empty) return false;
    if (empty.get() == 0) return ::fcntl(empty.release(), F_SETFD, 0) == 0;
    return ::dup2(empty.get(), 0) == 0;
}

// Waits until the tool ends (true) or the setup process asks to stop or goes away (false). The tool is
// only observed here, not reaped, so its process and group id stay reserved until the cleanup is done.
bool waitForToolOrStop(const KeeperSetup& setup, int signalFd, pid_t tool) {
    for (;;) {
        pollfd watched[2] = {{setup.socket, POLLIN, 0}, {signalFd, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (watched[0].revents) {
            // The request is read: a socket closed with unread data would reset the connection and lose
            // the final report.
            char request[16];
            while (::recv(setup.socket, request, sizeof request, MSG_DONTWAIT) > 0) {
            }
            return false;
        }
        if (watched[1].revents) {
            signalfd_siginfo info;
            bool stop = false;
            while (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                if (info.ssi_signo != SIGCHLD && info.ssi_signo != SIGPIPE) stop = true;
            if (stop) return false;
            siginfo_t ended{};
            if (::waitid(P_PID, static_cast<id_t>(tool), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                ended.si_pid == tool)
                return true;
        }
    }
}

}  // namespace

[[noreturn]] void keeperMain(const KeeperSetup& setup) {
    int keep[] = {setup.socket, setup.log};
    closeAllExcept(keep, 2);
    // Out of the terminal's foreground group: ctrl-c reaches the setup process, whose end then tells
    // the keeper to clean up, instead of killing the keeper before it could.
    ::setpgid(0, 0);
    if (!emptyStandardInput()) {
        send(setup.socket, kStartFailed, errno);
        ::_exit(0);
    }

    sigset_t signals;
    sigemptyset(&signals);
    for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&signals, sig);
    ::sigprocmask(SIG_SETMASK, &signals, nullptr);
    Descriptor signalFd(::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));

    if (!signalFd || ::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        send(setup.socket, kContainFailed, errno);
        ::_exit(0);
    }
    if (::getppid() != setup.setupProcess) ::_exit(0);  // the setup process is already gone

    Descriptor execRead, execWrite;
    if (!openPipe(execRead, execWrite)) {
        send(setup.socket, kStartFailed, errno);
        ::_exit(0);
    }
    KeeperState state{setup.socket, ::fork()};
    if (state.tool < 0) {
        send(setup.socket, kStartFailed, errno);
        ::_exit(0);
    }
    if (state.tool == 0) runTool(setup, execWrite.get());
    execWrite.reset();
    ::close(setup.log);
    // Also set here: the tool's own exec must not race with a signal to the group.
    ::setpgid(state.tool, state.tool);

    int execError = 0;
    const bool execFailed = readReport(execRead.get(), execError);
    execRead.reset();
    if (execFailed) {
        send(setup.socket, kStartFailed, execError);
        killTree(state);
        ::_exit(0);
    }
    send(setup.socket, kStarted, state.tool);

    const bool toolEnded = waitForToolOrStop(setup, signalFd.get(), state.tool);
    killTree(state);
    int code = state.toolReaped ? exitCodeOf(state.toolStatus, !toolEnded) : kTerminationCode;
    if (!state.toolReaped) state.problem(kWaitOwned, ECHILD);
    send(setup.socket, kFinished, code);
    ::_exit(0);
}

}  // namespace verdax::setup::detail
