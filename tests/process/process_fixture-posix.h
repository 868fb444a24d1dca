#pragma once

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace verdax::testing {

inline const char* kChild = VERDAX_PROCESS_TEST_CHILD;

class ProcessTest : public ScratchFolder {
protected:
    std::filesystem::path log() const { return root() / "tool.log"; }

    // Polls until `file` has `lines` lines (a child publishes its pids this way); false after a minute.
    static bool waitForLines(const std::filesystem::path& file, std::size_t lines) {
        for (int i = 0; i < 6000; ++i) {
            if (readPids(file).size() >= lines) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    static std::vector<pid_t> readPids(const std::filesystem::path& file) {
        std::vector<pid_t> pids;
        std::ifstream in(file);
        for (long pid; in >> pid;) pids.push_back(static_cast<pid_t>(pid));
        return pids;
    }

    // Gone means reaped, not only dead: nothing is left behind, not even a zombie.
    static bool gone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }
};

}  // namespace verdax::testing
