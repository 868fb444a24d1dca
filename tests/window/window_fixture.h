#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>

#include "setup/disc/disc.h"
#include "sha256/sha256.h"
#include "tests/support/iso_maker.h"
#include "tests/support/test_files.h"

namespace verdax::setup::testing {

namespace fs = std::filesystem;

using verdax::testing::TempFolder;
using verdax::testing::writeFile;

// <folder>/<name>.iso, made from `files` (disc path -> content) in <folder>/<name>.tree.
inline fs::path makeIso(const fs::path& folder, const std::string& name,
                        const std::map<std::string, std::string>& files) {
    fs::path image = folder / (name + ".iso");
    EXPECT_TRUE(verdax::testing::makeIso(image, folder / (name + ".tree"), files)) << image;
    return image;
}

inline std::string digest(const std::string& content) {
    Sha256 sha;
    sha.update(content);
    return sha.hexDigest();
}

// Two small discs in the shape of the supported table: entry 0 the expansion, entry 1 the base game.
struct TestDiscs {
    std::map<std::string, std::string> expansionFiles{{"A.BIN", "expansion disc, file a\n"}, {"DATA/C.BIN", "cc"}};
    std::map<std::string, std::string> baseFiles{{"B.BIN", "the base game's b\n"}};
    std::array<std::string, 3> digests;
    std::array<DiscFile, 2> expansionRows{};
    std::array<DiscFile, 1> baseRows{};
    std::array<DiscSpec, 2> table{};

    TestDiscs() {
        digests = {digest(expansionFiles["A.BIN"]), digest(expansionFiles["DATA/C.BIN"]), digest(baseFiles["B.BIN"])};
        expansionRows = {DiscFile{"A.BIN", expansionFiles["A.BIN"].size(), digests[0].c_str()},
                         DiscFile{"DATA/C.BIN", expansionFiles["DATA/C.BIN"].size(), digests[1].c_str()}};
        baseRows = {DiscFile{"B.BIN", baseFiles["B.BIN"].size(), digests[2].c_str()}};
        table = {DiscSpec{"Test Ascent (PAL)", "verdax", expansionRows.data(), expansionRows.size()},
                 DiscSpec{"Test Base (PAL)", "verd", baseRows.data(), baseRows.size()}};
    }
    TestDiscs(const TestDiscs&) = delete;
};

// The test discs as images, plus an image of neither disc and a file that is no image at all.
struct TestImages {
    TestImages() {
        expansionIso = makeIso(folder, "expansion", discs.expansionFiles);
        baseIso = makeIso(folder, "base", discs.baseFiles);
        foreignIso = makeIso(folder, "foreign", {{"Z.BIN", "zz"}});
        notAnImage = folder / "notes.txt";
        writeFile(notAnImage, "just text");
    }
    TempFolder temp;
    fs::path folder = temp.path();
    TestDiscs discs;
    fs::path expansionIso, baseIso, foreignIso, notAnImage;
};

// Polls `done` for up to a minute; generous, because the machine may be busy.
template <typename Done>
bool eventually(Done done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

}  // namespace verdax::setup::testing
