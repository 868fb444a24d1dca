/*
 * Gives the path's UTF-8 text with each backslash turned into a forward slash.
 */
#include "setup/files/utf8_path.h"

#include <algorithm>

namespace verdax::setup {

std::string slashText(const std::filesystem::path& path) {
    std::string text = utf8(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

}  // namespace verdax::setup
