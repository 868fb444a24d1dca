#include "fileio/read_file.h"

#include <cstdio>
#include <system_error>

#include "fileio/open_file.h"

namespace verdax {

namespace {

template <typename Bytes>
bool readWhole(const std::filesystem::path& file, Bytes& content, bool* opened) {
    content.clear();
    if (opened) *opened = false;
    // Asked before opening: opening a pipe would wait for a writer.
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(file, ec);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        if (opened) *opened = true;
        return false;
    }
    // stdio rather than a stream: it tells a read error (a failing disk) apart from the end, and it
    // never throws.
    FileHandle in = openFile(file, "rb");
    if (opened) *opened = in != nullptr;
    if (!in) return false;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec || size > kWholeFileLimit) return false;
    content.reserve(static_cast<std::size_t>(size));
    char block[65536];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, in.get())) > 0) {
        // A file that grows while it is read stops at the limit too.
        if (content.size() + got > kWholeFileLimit) return false;
        content.insert(content.end(), block, block + got);
    }
    return !std::ferror(in.get());
}

}  // namespace

bool readWholeFile(const std::filesystem::path& file, std::string& content, bool* opened) {
    return readWhole(file, content, opened);
}

bool readWholeFile(const std::filesystem::path& file, std::vector<std::uint8_t>& content, bool* opened) {
    return readWhole(file, content, opened);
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

}  // namespace verdax
