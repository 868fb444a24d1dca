#include "setup/files/file_digest.h"

#include <cstdio>
#include <vector>

#include "fileio/open_file.h"
#include "setup/files/utf8_path.h"
#include "sha256/sha256.h"

namespace verdax::setup {

std::string fileDigest(const std::filesystem::path& file, std::string& error) {
    Sha256 sha;
    if (!sha.ok()) {
        error = "SHA-256 initialization failed";
        return {};
    }
    // stdio rather than a stream: it tells a read error (a folder, a failing disk) apart from the end.
    FileHandle in = openFile(file, "rb");
    if (!in) {
        error = "cannot read " + slashText(file);
        return {};
    }
    std::setvbuf(in.get(), nullptr, _IONBF, 0);
    std::vector<unsigned char> block(65536);
    for (;;) {
        std::size_t got = std::fread(block.data(), 1, block.size(), in.get());
        if (got > 0) sha.update(block.data(), got);
        if (got < block.size()) break;
    }
    if (std::ferror(in.get()) || !std::feof(in.get())) {
        error = "reading " + slashText(file) + " failed";
        return {};
    }
    return sha.hexDigest();
}

}  // namespace verdax::setup
