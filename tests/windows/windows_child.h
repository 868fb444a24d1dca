#pragma once

// Starting the test helper (helper/windows_test_child.cc) and other programs of the build as separate
// processes, straight through CreateProcessW: the tests here must not depend on the process layer they
// may be testing.
#include <windows.h>

#include <filesystem>
#include <algorithm>
#include <string>
#include <vector>

#include "fileio/read_file.h"
#include "setup/files/utf8_path.h"
#include "setup/process/process.h"
#include "setup/program_folder.h"

namespace verdax::testing {

struct ChildOutcome {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};

inline std::wstring commandLineOf(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    std::wstring commandLine;
    setup::appendQuoted(commandLine, program.wstring());
    for (const std::string& argument : arguments) {
        commandLine += L' ';
        setup::appendQuoted(commandLine, setup::fromUtf8(argument).wstring());
    }
    return commandLine;
}

// Runs `program` with `arguments` (UTF-8), its output into `outputFile`, and waits for it.
inline ChildOutcome runChild(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                             const std::filesystem::path& outputFile) {
    std::wstring commandLine = commandLineOf(program, arguments);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE output = CreateFileW(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ChildOutcome outcome;
    if (output == INVALID_HANDLE_VALUE) return outcome;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    CloseHandle(output);
    if (!started) return outcome;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    outcome.exitCode = static_cast<int>(code);
    readWholeFile(outputFile, outcome.output);
    // The C runtime writes "\r\n" for a line end in text mode.
    std::erase(outcome.output, '\r');
    return outcome;
}

// The same without waiting: the process handle, to be waited for and closed by the caller.
inline HANDLE startChild(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    std::wstring commandLine = commandLineOf(program, arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

// A program of the build: they all land beside the test programs.
inline std::filesystem::path buildProgram(const char* name) { return setup::programFolder(0, nullptr) / name; }

}  // namespace verdax::testing
