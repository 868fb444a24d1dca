/*
 * Finds the running program by reading the /proc/self/exe link, which Linux provides; on failure
 * error gets the system's message.
 */
#include "demo/kel_vane/own_executable.h"

#include <filesystem>
#include <system_error>

namespace verdax::demo::kelvane {

bool ownExecutable(std::string& path, std::string& error) {
    std::error_code failure;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (failure) {
        error = failure.message();
        return false;
    }
    path = self.string();
    return true;
}

}  // namespace verdax::demo::kelvane
