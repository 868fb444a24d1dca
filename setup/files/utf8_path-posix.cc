#include "setup/files/utf8_path.h"

namespace verdax::setup {

std::string utf8(const std::filesystem::path& path) { return path.string(); }

std::filesystem::path fromUtf8(const std::string& text) { return std::filesystem::path(text); }

}  // namespace verdax::setup
