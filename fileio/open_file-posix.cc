/*
 * Opens with std::fopen on the path's native string; null on failure.
 */
#include "fileio/open_file.h"

namespace verdax {

FileHandle openFile(const std::filesystem::path& file, const char* mode) { return FileHandle(std::fopen(file.c_str(), mode)); }

}  // namespace verdax
