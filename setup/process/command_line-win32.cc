/*
 * Converts between UTF-8 and the UTF-16 of the Windows API, and joins a program and its arguments
 * into one quoted command line.
 */
#include "setup/process/command_line-win32.h"

#include <windows.h>

#include <climits>

#include "setup/process/process.h"

namespace verdax::setup {

std::wstring widen(std::string_view text) {
    // Empty text, or text longer than an int can count, widens to an empty string because the API
    // takes int lengths.
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const int size = static_cast<int>(text.size());
    // The first call measures the result and the second fills it; a length of 0 leaves the string
    // empty.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (length > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

namespace detail {

std::wstring commandLine(const std::filesystem::path& executable, const std::vector<std::string>& arguments) {
    std::wstring line;
    // The program path is already wide and is quoted as it is; each argument is taken as UTF-8 and
    // widened first.
    appendQuoted(line, executable.native());
    for (const std::string& argument : arguments) {
        line.push_back(L' ');
        appendQuoted(line, widen(argument));
    }
    return line;
}

std::string utf8Text(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    // The same int limit applies here as in widen.
    if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const int size = static_cast<int>(wide.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    if (length > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

}  // namespace detail
}  // namespace verdax::setup
