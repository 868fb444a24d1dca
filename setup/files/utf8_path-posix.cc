#include "setup/files/utf8_path.h"

namespace verdax::setup {

namespace fs = std::filesystem;

std::string utf8(const fs::path& path) { return path.string(); }

fs::path fromUtf8(const std::string& text) { return fs::path(text); }

// The separator is already "/", and a backslash is an ordinary character of a name: turned into "/" it
// would name another file.
std::string slashText(const fs::path& path) { return path.string(); }

// Names that differ only in letter case are two files here.
std::string foldedCase(std::string text) { return text; }

}  // namespace verdax::setup
