#include "setup/program_folder.h"

#include <windows.h>

#include <string>
#include <system_error>

namespace verdax::setup {

namespace fs = std::filesystem;

// The loader's own name for the module: argv[0] is whatever the starting program wrote into the command
// line, often a bare name.
fs::path programFolder(int, char**) {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) break;
        if (length < name.size()) {
            name.resize(length);
            return fs::path(name).parent_path();
        }
        if (name.size() >= 32768) break;
        name.resize(name.size() * 2);
    }
    std::error_code ec;
    return fs::current_path(ec);
}

}  // namespace verdax::setup
