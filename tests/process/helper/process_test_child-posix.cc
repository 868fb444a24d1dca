// A child program for the process tests, with behaviours that shell scripts cannot show precisely.
//   args OUT ARGS...       writes every argument, each followed by a NUL byte, to OUT
//   exit N                 exits with code N
//   escape PIDFILE MODE    starts a grandchild in a new session (setsid) that writes its pid to PIDFILE and
//                          sleeps; once the file exists, adds its own pid as a second line, then: MODE
//                          "exit" exits 0, "wait" sleeps, "crash" dies by SIGTERM
//   tree PIDFILE N         starts N children that each start one grandchild; every one of them sleeps;
//                          the pids go to PIDFILE, one a line; then sleeps
//   print TEXT...          writes the arguments as they are (no line ends added), with \n and \r decoded
//   big N                  writes N lines of 1000 characters, then "last" without line end
//   long N [TEXT...]       writes N characters "y", then "END" without line end, then TEXT as print does
//   fds OUT                writes to OUT the open descriptors above 2, one a line
//   cwd                    prints the working folder
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

void sleepForever() {
    for (;;) ::pause();
}

void publishPid(const std::string& file, pid_t pid, bool append) {
    const std::string temporary = file + ".part";
    if (append) {
        std::ofstream(file, std::ios::app) << pid << "\n";
        return;
    }
    std::ofstream(temporary) << pid << "\n";
    std::rename(temporary.c_str(), file.c_str());
}

// Writes `text` with \n and \r decoded, at once.
void printDecoded(const char* text) {
    std::string decoded;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '\\' && p[1] == 'n') {
            decoded += '\n';
            ++p;
        } else if (p[0] == '\\' && p[1] == 'r') {
            decoded += '\r';
            ++p;
        } else {
            decoded += *p;
        }
    }
    std::fwrite(decoded.data(), 1, decoded.size(), stdout);
    std::fflush(stdout);
}

void waitForFile(const std::string& file) {
    struct stat info;
    while (::stat(file.c_str(), &info) != 0) ::usleep(5000);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    if (mode == "args" && argc >= 3) {
        std::ofstream out(argv[2], std::ios::binary);
        for (int i = 3; i < argc; ++i) out << argv[i] << '\0';
        return 0;
    }
    if (mode == "exit" && argc == 3) return std::atoi(argv[2]);
    if (mode == "escape" && argc == 4) {
        const std::string pidFile = argv[2];
        pid_t first = ::fork();
        if (first == 0) {
            ::setsid();
            // Double fork: the sleeper's parent is gone at once, so it is nobody's child here.
            if (::fork() == 0) {
                publishPid(pidFile, ::getpid(), false);
                sleepForever();
            }
            ::_exit(0);
        }
        waitForFile(pidFile);
        publishPid(pidFile, ::getpid(), true);
        const std::string then = argv[3];
        if (then == "wait") sleepForever();
        if (then == "crash") ::raise(SIGTERM);
        return 0;
    }
    if (mode == "tree" && argc == 4) {
        const std::string pidFile = argv[2];
        const int children = std::atoi(argv[3]);
        for (int i = 0; i < children; ++i) {
            if (::fork() == 0) {
                if (::fork() == 0) {
                    publishPid(pidFile, ::getpid(), true);
                    sleepForever();
                }
                publishPid(pidFile, ::getpid(), true);
                sleepForever();
            }
        }
        sleepForever();
    }
    if (mode == "print") {
        for (int i = 2; i < argc; ++i) printDecoded(argv[i]);
        return 0;
    }
    if (mode == "big" && argc == 3) {
        const std::string line(1000, 'x');
        for (int i = 0, n = std::atoi(argv[2]); i < n; ++i) std::printf("%s\n", line.c_str());
        std::printf("last");
        return 0;
    }
    if (mode == "long" && argc >= 3) {
        const std::string text(static_cast<std::size_t>(std::atoi(argv[2])), 'y');
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::printf("END");
        std::fflush(stdout);
        for (int i = 3; i < argc; ++i) printDecoded(argv[i]);
        return 0;
    }
    if (mode == "fds" && argc == 3) {
        std::string list;
        for (int fd = 3; fd < 1024; ++fd)
            if (::fcntl(fd, F_GETFD) != -1) list += std::to_string(fd) + "\n";
        std::ofstream(argv[2]) << list;
        return 0;
    }
    if (mode == "cwd") {
        char buffer[4096];
        if (!::getcwd(buffer, sizeof buffer)) return 3;
        std::printf("%s\n", buffer);
        return 0;
    }
    return 2;
}
