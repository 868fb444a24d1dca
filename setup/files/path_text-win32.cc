#include <algorithm>

#include "setup/files/utf8_path.h"

namespace verdax::setup {

// Windows takes a backslash for a separator; the forward-slash form is the same path for every reader
// (CMake, the recompiler's configuration, records written here and read on another system).
std::string slashText(const std::filesystem::path& path) {
    std::string text = utf8(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// Windows file systems ignore letter case in names; ASCII letters are what CMake's spelling of a folder
// and ours may differ in.
std::string foldedCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace verdax::setup
