#pragma once

// For the compiled stand-ins of tools (tests/*/helper/): the running program's own file, and a sleeping child
// of its own that a stand-in starts and waits for, as a tool with processes of its own does. The child is the
// program itself started with the single argument "--sleep", which `sleepIfAsked` turns into sleeping forever.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace verdax::testing {

inline std::filesystem::path helperSelf() {
#ifdef _WIN32
    wchar_t name[MAX_PATH];
    return std::filesystem::path(std::wstring(name, GetModuleFileNameW(nullptr, name, MAX_PATH)));
#else
    return std::filesystem::read_symlink("/proc/self/exe");
#endif
}

// Sleeps forever when the program was started as a sleeping child.
inline void sleepIfAsked(int argc, char** argv) {
    if (argc != 2 || std::string(argv[1]) != "--sleep") return;
    for (;;) {
#ifdef _WIN32
        Sleep(INFINITE);
#else
        pause();
#endif
    }
}

// Starts the sleeping child, writes its process id to `idFile` (complete once it appears under that name), calls
// `started` and waits for the child to end; false when it cannot be started.
inline bool runSleepingChild(const std::filesystem::path& idFile, const std::function<void()>& started = {}) {
    std::filesystem::path part = idFile;
    part += ".part";
#ifdef _WIN32
    std::wstring commandLine = L"\"" + helperSelf().wstring() + L"\" --sleep";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child))
        return false;
    std::ofstream(part) << child.dwProcessId << "\n";
    std::filesystem::rename(part, idFile);
    if (started) started();
    WaitForSingleObject(child.hProcess, INFINITE);
#else
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        const std::string program = helperSelf().string();
        execl(program.c_str(), program.c_str(), "--sleep", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::ofstream(part) << child << "\n";
    std::filesystem::rename(part, idFile);
    if (started) started();
    int status = 0;
    waitpid(child, &status, 0);
#endif
    return true;
}

}  // namespace verdax::testing
