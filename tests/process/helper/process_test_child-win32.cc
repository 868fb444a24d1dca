// A child program for the Windows process tests. Arguments are read through the child's own
// CommandLineToArgvW, as any Windows program would see them.
//   args OUT ARGS...           writes every argument in UTF-8, each followed by a NUL byte, to OUT
//   exit N                     exits with code N (a decimal or 0x number)
//   tree PIDFILE N THEN        starts N grandchildren (this program, "sleep"), then writes their ids and its
//                              own, one a line, to PIDFILE (complete when it appears), prints "ready";
//                              THEN "wait" sleeps, "exit" exits 0 at once
//   sleep                      sleeps
//   print TEXT...              writes the arguments as they are (no line ends added), with \n and \r decoded
//   cwd                        prints the working folder in UTF-8
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                       nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr, nullptr);
    return text;
}

bool writeFile(const std::wstring& path, const std::string& content) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
              written == content.size();
    ::CloseHandle(file);
    return ok;
}

void writeOut(const std::string& text) {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

[[noreturn]] void sleepForever() {
    for (;;) ::Sleep(INFINITE);
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!wide || argc < 2) return 2;
    std::vector<std::wstring> args(wide, wide + argc);
    const std::wstring mode = args[1];

    if (mode == L"args" && argc >= 3) {
        std::string out;
        for (int i = 3; i < argc; ++i) out += utf8(args[i]) + '\0';
        return writeFile(args[2], out) ? 0 : 3;
    }
    if (mode == L"exit" && argc == 3) return static_cast<int>(std::wcstoul(args[2].c_str(), nullptr, 0));
    if (mode == L"sleep") sleepForever();
    if (mode == L"tree" && argc == 5) {
        wchar_t self[MAX_PATH];
        ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::string ids;
        for (int i = 0, n = static_cast<int>(std::wcstol(args[3].c_str(), nullptr, 10)); i < n; ++i) {
            std::wstring line = L"\"" + std::wstring(self) + L"\" sleep";
            STARTUPINFOW startup{};
            startup.cb = sizeof startup;
            PROCESS_INFORMATION created{};
            if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                  &created))
                return 4;
            ids += std::to_string(created.dwProcessId) + "\n";
            ::CloseHandle(created.hThread);
            ::CloseHandle(created.hProcess);
        }
        ids += std::to_string(::GetCurrentProcessId()) + "\n";
        const std::wstring part = args[2] + L".part";
        if (!writeFile(part, ids) || !::MoveFileExW(part.c_str(), args[2].c_str(), MOVEFILE_REPLACE_EXISTING)) return 5;
        writeOut("ready\n");
        if (args[4] == L"wait") sleepForever();
        return 0;
    }
    if (mode == L"print") {
        for (int i = 2; i < argc; ++i) {
            std::string text = utf8(args[i]);
            std::string decoded;
            for (std::size_t at = 0; at < text.size(); ++at) {
                if (text[at] == '\\' && at + 1 < text.size() && (text[at + 1] == 'n' || text[at + 1] == 'r')) {
                    decoded += text[at + 1] == 'n' ? '\n' : '\r';
                    ++at;
                } else {
                    decoded += text[at];
                }
            }
            writeOut(decoded);
        }
        return 0;
    }
    if (mode == L"cwd") {
        wchar_t folder[MAX_PATH];
        DWORD length = ::GetCurrentDirectoryW(MAX_PATH, folder);
        writeOut(utf8(std::wstring(folder, length)) + "\n");
        return 0;
    }
    return 2;
}
