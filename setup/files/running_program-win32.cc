/*
 * Asks Windows for the running program's file, growing the buffer until the whole name fits.
 */
#include "setup/files/running_program.h"

#include <windows.h>

#include <string>

namespace verdax::setup {

bool runningProgram(std::filesystem::path& file) {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return false;
        if (length < name.size()) {
            name.resize(length);
            file = name;
            return true;
        }
        // A length equal to the buffer size means the name was cut short; the buffer doubles until
        // it reaches 32768 characters, then the call gives up.
        if (name.size() >= 32768) return false;
        name.resize(name.size() * 2);
    }
}

}  // namespace verdax::setup
