#include "setup/files/utf8_path.h"

#include <algorithm>

namespace verdax::setup {

namespace fs = std::filesystem;

std::string utf8(const fs::path& path) { return path.string(); }

fs::path fromUtf8(const std::string& text) { return fs::path(text); }

std::string slashText(const fs::path& path) {
    std::string text = path.string();
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// Names that differ only in letter case are two files here.
std::string foldedCase(std::string text) { return text; }

}  // namespace verdax::setup
