#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>

namespace verdax::setup {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// std::fopen on any path: on Windows through the wide interface, so a name outside the process code page
// opens too. `mode` as for fopen; null with errno set when the file cannot be opened.
FileHandle openFile(const std::filesystem::path& file, const char* mode);

}  // namespace verdax::setup
