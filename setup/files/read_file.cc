#include "setup/files/read_file.h"

#include <cstdio>

#include "setup/files/open_file.h"

namespace verdax::setup {

bool readWholeFile(const std::filesystem::path& file, std::string& content, bool* opened) {
    content.clear();
    // stdio rather than a stream: it tells a read error (a folder, a failing disk) apart from the end.
    FileHandle in = openFile(file, "rb");
    if (opened) *opened = in != nullptr;
    if (!in) return false;
    char block[65536];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, in.get())) > 0) content.append(block, got);
    return !std::ferror(in.get());
}

bool readFirstLine(const std::filesystem::path& file, std::string& line) {
    line.clear();
    FileHandle in = openFile(file, "rb");
    if (!in) return false;
    int c;
    bool any = false;
    while ((c = std::fgetc(in.get())) != EOF && c != '\n') {
        line += static_cast<char>(c);
        any = true;
    }
    if (std::ferror(in.get())) {
        line.clear();
        return false;
    }
    // A file written with CR LF line ends reads like one written with LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any || c == '\n';
}

}  // namespace verdax::setup
