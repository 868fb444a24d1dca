/*
 * Asks Windows for the running program's file name into a wide buffer, doubling the buffer until
 * the name fits, then converts it to UTF-8.
 */
#include "demo/kel_vane/own_executable.h"

#include <windows.h>

namespace verdax::demo::kelvane {

bool ownExecutable(std::string& path, std::string& error) {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        // When the name is cut short, GetModuleFileNameW returns the full buffer size, so only a
        // length below it means the whole name arrived.
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) break;
        if (length < name.size()) {
            name.resize(length);
            // The first call only measures the UTF-8 length; the second writes into a buffer of
            // that size.
            const int size = WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0,
                                                 nullptr, nullptr);
            path.assign(static_cast<std::size_t>(size), '\0');
            WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), path.data(), size, nullptr,
                                nullptr);
            return size > 0;
        }
        // Growth stops past 32768 wide characters.
        if (name.size() >= 32768) break;
        name.resize(name.size() * 2);
    }
    error = "error " + std::to_string(GetLastError());
    return false;
}

}  // namespace verdax::demo::kelvane
