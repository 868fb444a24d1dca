/*
 * On POSIX the path's bytes are taken as UTF-8 text both ways, without conversion.
 */
#include "setup/files/utf8_path.h"

namespace verdax::setup {

namespace fs = std::filesystem;

std::string utf8(const fs::path& path) { return path.string(); }

fs::path fromUtf8(const std::string& text) { return fs::path(text); }

}  // namespace verdax::setup
