#pragma once

// Windows contains a child's tree in a job object; on Linux every child gets a small keeper process of
// its own instead. The keeper is a child subreaper, so any process of the tree that loses its parent
// (also one that called setsid() or double-forked) becomes the keeper's child and cannot escape. It
// starts the tool in a process group of its own, and when the tool ends or the caller cancels, it kills
// the tool's group and then every child it has, again and again, until none is left, and reaps them
// all. It dies with the setup process (PR_SET_PDEATHSIG), cleaning up first.
//
// The keeper and the setup process talk over a packet socket: one byte from the setup process asks to
// stop (closing the socket does too); the keeper answers with KeeperMessage packets.

#include <sys/types.h>

#include <cstdint>

namespace verdax::setup::detail {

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

// The text of a kCleanupFailed problem.
const char* cleanupText(std::int32_t problem);

struct KeeperSetup {
    pid_t setupProcess;
    int socket;
    int log;
    const char* program;
    char* const* argv;
    const char* workingFolder;  // null: inherit
};

// The keeper's whole life, in the child of fork(): only async-signal-safe calls, no allocation, no
// streams, no locks. Everything but `socket` and `log` of the setup process is closed first.
[[noreturn]] void keeperMain(const KeeperSetup& setup);

}  // namespace verdax::setup::detail
