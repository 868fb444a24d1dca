#pragma once

// A small disc made by xorriso, with a file table whose digests come from sha256sum.

#include <deque>
#include <sstream>

#include "setup/disc/disc.h"
#include "tests/support/iso_maker.h"
#include "tests/support/test_files.h"

namespace verdax::testing {

namespace fs = std::filesystem;

struct TestDisc {
    std::map<std::string, std::string> content;
    std::deque<std::string> strings;  // keeps the table's texts alive
    std::vector<setup::DiscFile> rows;
    setup::DiscSpec spec{};
    fs::path image;

    TestDisc(const TestDisc&) = delete;
    TestDisc& operator=(const TestDisc&) = delete;

    // Makes the image from `files` (in table order) below `dir`; digests by sha256sum.
    TestDisc(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& files,
             const char* title = "Test Disc", const char* folder = "test") {
        const fs::path source = dir / (std::string(folder) + "-src");
        for (const auto& [path, bytes] : files) content[path] = bytes;
        image = dir / (std::string(folder) + ".iso");
        if (!makeIso(image, source, content)) return;
        for (const auto& [path, bytes] : files) {
            int status = 0;
            std::istringstream sum(commandOutput("sha256sum " + shellQuote((source / path).string()), &status));
            std::string digest;
            sum >> digest;
            strings.push_back(path);
            const char* p = strings.back().c_str();
            strings.push_back(digest);
            rows.push_back(setup::DiscFile{p, bytes.size(), strings.back().c_str()});
        }
        spec = setup::DiscSpec{title, folder, rows.data(), rows.size()};
    }
};

}  // namespace verdax::testing
