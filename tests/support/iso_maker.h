#pragma once

// The tests' one way to make an ISO 9660 image: Debian's xorriso, an oracle apart from our reader.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "tests/support/test_files.h"

namespace verdax::testing {

// Writes the files below `folder` and makes a plain ISO 9660 image of them with xorriso (no Rock
// Ridge, no Joliet: names as "README.TXT;1"). Empty folders are given with a trailing "/".
inline bool makeIso(const std::filesystem::path& image, const std::filesystem::path& folder,
                    const std::map<std::string, std::string>& files, const std::string& extraOptions = "") {
    std::filesystem::create_directories(folder);
    for (const auto& [path, content] : files) {
        if (!path.empty() && path.back() == '/')
            std::filesystem::create_directories(folder / path);
        else
            writeFile(folder / path, content);
    }
    const std::string command = "xorriso -as mkisofs -quiet -iso-level 2 --norock " + extraOptions + " -o " +
        shellQuote(image.string()) + " " + shellQuote(folder.string()) + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace verdax::testing
