#pragma once

// Whether a process a test's helper started (reported by its id) is gone: ended, and on Linux also reaped.
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>

#include <cerrno>
#endif

namespace verdax::testing {

inline bool processGone(unsigned long id) {
#ifdef _WIN32
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
    if (!process) return true;
    const bool ended = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
#else
    return ::kill(static_cast<pid_t>(id), 0) == -1 && errno == ESRCH;
#endif
}

}  // namespace verdax::testing
