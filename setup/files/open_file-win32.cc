#include "setup/files/open_file.h"

#include <string>

namespace verdax::setup {

FileHandle openFile(const std::filesystem::path& file, const char* mode) {
    // Modes are ASCII ("rb", "wb", "ab").
    std::wstring wideMode;
    for (const char* c = mode; *c; ++c) wideMode += static_cast<wchar_t>(*c);
    return FileHandle(_wfopen(file.c_str(), wideMode.c_str()));
}

}  // namespace verdax::setup
