/*
 * Copies with CopyFileW, whose FALSE argument lets it replace an existing destination; a failure
 * becomes a system-category error code.
 */
#include "setup/files/copy_file.h"

#include <windows.h>

namespace verdax::setup {

bool copyFileOver(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) {
    if (CopyFileW(from.c_str(), to.c_str(), FALSE)) {
        ec.clear();
        return true;
    }
    ec = std::error_code(static_cast<int>(GetLastError()), std::system_category());
    return false;
}

}  // namespace verdax::setup
