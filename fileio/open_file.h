#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>

namespace verdax {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// std::fopen on any path: on Windows through the wide interface, so a name outside the process code page
// opens too, and shared for deletion, so an atomic replacement can go on while it is open. `mode` as for
// fopen; null when the file cannot be opened.
FileHandle openFile(const std::filesystem::path& file, const char* mode);

}  // namespace verdax
