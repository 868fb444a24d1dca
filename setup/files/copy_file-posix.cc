/*
 * Copies through std::filesystem::copy_file, overwriting an existing destination, and ec carries
 * any failure.
 */
#include "setup/files/copy_file.h"

namespace verdax::setup {

bool copyFileOver(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    return !ec;
}

}  // namespace verdax::setup
