/*
 * Locates the installed disc relative to the working folder and reads whole files into memory,
 * reporting any failure as a message.
 */
#include "game_files.h"

#include <fstream>
#include <iterator>

namespace verdax::game {

const std::filesystem::path& discFolder() {
    // Built on first call; the path is relative, so it resolves against the working folder.
    static const std::filesystem::path folder = std::filesystem::path("game") / "verdax";
    return folder;
}

bool readFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path.string();
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read " + path.string();
        return false;
    }
    return true;
}

}  // namespace verdax::game
