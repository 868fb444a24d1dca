#pragma once

// The processes of this machine and their command lines, read from /proc (the window tests look for what a run
// left behind). A process may end while the list is read: its cmdline then fails to read (ESRCH), which a C++
// stream reports by throwing, so such a process is left out instead.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace verdax::testing {

struct RunningProcess {
    pid_t pid = 0;
    std::string commandLine;  // its words, each followed by '\0'
};

inline std::vector<RunningProcess> runningProcesses() {
    std::vector<RunningProcess> found;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const int fd = ::open((entry->path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        std::string text;
        char buffer[4096];
        bool whole = true;
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got == 0) break;
            if (got < 0) {
                if (errno == EINTR) continue;
                whole = false;
                break;
            }
            text.append(buffer, static_cast<size_t>(got));
        }
        ::close(fd);
        if (whole) found.push_back({static_cast<pid_t>(std::stol(name)), text});
    }
    return found;
}

}  // namespace verdax::testing
