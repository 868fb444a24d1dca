#include "setup/files/utf8_path.h"

namespace verdax::setup {

// The separator is already "/", and a backslash is an ordinary character of a name: turned into "/" it
// would name another file.
std::string slashText(const std::filesystem::path& path) { return utf8(path); }

// Names that differ only in letter case are two files here.
std::string foldedCase(std::string text) { return text; }

}  // namespace verdax::setup
