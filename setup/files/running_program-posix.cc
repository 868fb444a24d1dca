/*
 * Reads the /proc/self/exe link to get the running program's file; false when the read fails.
 */
#include "setup/files/running_program.h"

#include <system_error>

namespace verdax::setup {

bool runningProgram(std::filesystem::path& file) {
    std::error_code ec;
    file = std::filesystem::read_symlink("/proc/self/exe", ec);
    return !ec;
}

}  // namespace verdax::setup
