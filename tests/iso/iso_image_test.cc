/*
 * These tests check the ISO reader against real mastering tools and against its own limits. A
 * reference tree is mastered by xorriso, or by genisoimage from the same source folder; the
 * reader's index is compared with isoinfo's listing, parsed by regular expressions, and every
 * file's bytes with xorriso's extraction. Further tests pin the chunk sizes and cancellation of
 * read, that a second open replaces the index and close empties it, the error for a missing file,
 * and a nesting limit that accepts 16 levels and refuses 17.
 */
#include "setup/disc/iso_image.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "tests/iso/iso_fixture.h"

namespace verdax::setup {
namespace {

using namespace verdax::testing;

// BIG.BIN's 3 MiB + 1 bytes make its read span three full chunks and a one-byte tail.
constexpr std::uint64_t MiB = 1 << 20;

// The bytes each file of the reference tree holds; names as on disk before mastering.
std::map<std::string, std::string> referenceTree() {
    // Eight entries yield seven regular files: "EMPTYDIR/" only makes an empty folder, and
    // "readme.txt" is indexed under its upper-case name.
    return {
        {"EMPTY.BIN", ""},
        {"SMALL.BIN", patternBytes(2049, 1)},
        {"BIG.BIN", patternBytes(3 * MiB + 1, 2)},
        {"readme.txt", "read me\n"},
        {"ABC", "abc"},
        {"MODULES/LIBSD.IRX", patternBytes(70000, 3)},
        {"SUB/DEEPER/X.DAT", patternBytes(4096, 4)},
        {"EMPTYDIR/", ""},
    };
}

struct Entry {
    std::uint32_t sector;
    std::uint64_t size;
    bool operator==(const Entry&) const = default;
};

// Every regular file as isoinfo lists it: path without ";1" and the trailing dot, sector and size.
std::map<std::string, Entry> isoinfoListing(const fs::path& image) {
    int status = 0;
    std::istringstream lines(commandOutput("isoinfo -l -i " + shellQuote(image.string()), &status));
    EXPECT_EQ(status, 0);
    std::map<std::string, Entry> entries;
    static const std::regex heading(R"(^Directory listing of /(.*)$)");
    static const std::regex file(
        R"(^-\S+\s+\d+\s+\d+\s+\d+\s+(\d+)\s+\w+\s+\d+\s+\d+\s+\[\s*(\d+)\s+\d+\]\s+(.*\S)\s*$)");
    std::string folder, line;
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, match, heading)) {
            // The heading's text after the leading slash is prefixed directly to each file name,
            // so it must end in a slash to join correctly.
            folder = match[1];
        } else if (std::regex_match(line, match, file)) {
            std::string name = match[3];
            // "ABC.;1" becomes "ABC." and then "ABC".
            name = name.substr(0, name.find(';'));
            if (!name.empty() && name.back() == '.') name.pop_back();
            entries[folder + name] = Entry{std::uint32_t(std::stoul(match[2])), std::stoull(match[1])};
        }
    }
    return entries;
}

// The callback appends every chunk and returns true so the read goes on; when `calls` is given it
// also records each chunk's size.
std::string readAll(IsoImage& image, const IsoFile& file, std::vector<std::uint64_t>* calls = nullptr) {
    std::string bytes, error;
    EXPECT_TRUE(image.read(
        file,
        [&](const std::uint8_t* data, std::uint64_t size) {
            bytes.append(reinterpret_cast<const char*>(data), size);
            if (calls) calls->push_back(size);
            return true;
        },
        error))
        << error;
    return bytes;
}

class MasteredImage : public ::testing::TestWithParam<const char*> {};

// Images made by xorriso and by genisoimage are indexed exactly as those tools list them, and every
// file reads back byte for byte as xorriso extracts it.
TEST_P(MasteredImage, IndexAndContentMatchTheMasteringTool) {
    TempFolder dir;
    const fs::path image = dir.path() / "ref.iso";
    const std::string tool = GetParam();
    if (tool == "xorriso") {
        ASSERT_TRUE(makeIso(image, dir.path() / "src", referenceTree()));
    } else {
        // makeIso is still called to write the source folder that genisoimage masters; its own
        // image goes unused.
        ASSERT_TRUE(makeIso(dir.path() / "unused.iso", dir.path() / "src", referenceTree()));
        ASSERT_EQ(std::system(("genisoimage -quiet -o " + shellQuote(image.string()) + " " +
                               shellQuote((dir.path() / "src").string()) + " 2>/dev/null")
                                  .c_str()),
                  0);
    }

    IsoImage iso;
    std::string error;
    ASSERT_TRUE(iso.open(image, error)) << error;
    EXPECT_EQ(iso.imageSize, fs::file_size(image));

    std::map<std::string, Entry> ours;
    for (const auto& file : iso.files) ours[file.path] = Entry{file.sector, file.size};
    // Only regular files are indexed, so the empty folder adds nothing to the seven.
    EXPECT_EQ(ours.size(), 7u);
    EXPECT_EQ(ours, isoinfoListing(image));
    EXPECT_TRUE(std::is_sorted(iso.files.begin(), iso.files.end(),
                               [](const IsoFile& a, const IsoFile& b) { return a.path < b.path; }));

    const fs::path extracted = dir.path() / "extracted";
    ASSERT_EQ(std::system(("xorriso -osirrox on -indev " + shellQuote(image.string()) + " -extract / " +
                           shellQuote(extracted.string()) + " >/dev/null 2>&1")
                              .c_str()),
              0);
    std::size_t extractedFiles = 0;
    for (const auto& entry : fs::recursive_directory_iterator(extracted)) {
        if (!entry.is_regular_file()) continue;
        ++extractedFiles;
        const std::string path = fs::relative(entry.path(), extracted).generic_string();
        const IsoFile* file = iso.find(path);
        ASSERT_NE(file, nullptr) << path;
        EXPECT_EQ(readAll(iso, *file), readFile(entry.path())) << path;
    }
    // Equal counts mean the index holds no file beyond those extracted.
    EXPECT_EQ(extractedFiles, iso.files.size());
    EXPECT_NE(iso.find("README.TXT"), nullptr);
    EXPECT_NE(iso.find("ABC"), nullptr);
    // Lookup is case-sensitive against the upper-case names in the index.
    EXPECT_EQ(iso.find("modules/libsd.irx"), nullptr);
    EXPECT_NE(iso.find("MODULES/LIBSD.IRX"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Tools, MasteredImage, ::testing::Values("xorriso", "genisoimage"),
                         [](const auto& info) { return std::string(info.param); });

TEST(IsoImageRead, StreamsInWholeChunksAndStopsAtTheFileEnd) {
    TempFolder dir;
    ASSERT_TRUE(makeIso(dir.path() / "ref.iso", dir.path() / "src", referenceTree()));
    IsoImage iso;
    std::string error;
    ASSERT_TRUE(iso.open(dir.path() / "ref.iso", error)) << error;

    // An empty file makes no call, 2049 bytes come in one call, and 3 MiB + 1 comes as three 1 MiB
    // chunks and one byte.
    const std::map<std::string, std::vector<std::uint64_t>> expected = {
        {"EMPTY.BIN", {}},
        {"SMALL.BIN", {2049}},
        {"BIG.BIN", {MiB, MiB, MiB, 1}},
    };
    for (const auto& [path, sizes] : expected) {
        const IsoFile* file = iso.find(path);
        ASSERT_NE(file, nullptr) << path;
        std::vector<std::uint64_t> calls;
        readAll(iso, *file, &calls);
        EXPECT_EQ(calls, sizes) << path;
    }

    int calls = 0;
    // The callback returns false on its second call, so the read stops there with "cancelled" and
    // makes no third call.
    EXPECT_FALSE(iso.read(
        *iso.find("BIG.BIN"), [&](const std::uint8_t*, std::uint64_t) { return ++calls < 2; }, error));
    EXPECT_EQ(error, "cancelled");
    EXPECT_EQ(calls, 2);
}

TEST(IsoImageOpen, ReopenReplacesTheIndexAndCloseEmptiesIt) {
    TempFolder dir;
    ASSERT_TRUE(makeIso(dir.path() / "a.iso", dir.path() / "a", {{"A.BIN", "a"}}));
    ASSERT_TRUE(makeIso(dir.path() / "b.iso", dir.path() / "b", {{"B.BIN", "b"}, {"C.BIN", "c"}}));
    IsoImage iso;
    std::string error;
    ASSERT_TRUE(iso.open(dir.path() / "a.iso", error)) << error;
    ASSERT_TRUE(iso.open(dir.path() / "b.iso", error)) << error;
    ASSERT_EQ(iso.files.size(), 2u);
    EXPECT_EQ(iso.files[0].path, "B.BIN");
    // Sorted by path, files[1] is C.BIN.
    EXPECT_EQ(readAll(iso, iso.files[1]), "c");
    iso.close();
    EXPECT_TRUE(iso.files.empty());
    // A second close on an already closed image must be harmless.
    iso.close();
    EXPECT_FALSE(iso.open(dir.path() / "missing.iso", error));
    EXPECT_EQ(error, "cannot open " + (dir.path() / "missing.iso").string());
}

// A chain of `levels` directories below the root with one file at the bottom.
std::string nestedTree(int levels) {
    std::string path;
    // Three levels give "D1/D2/D3/F.TXT".
    for (int i = 1; i <= levels; ++i) path += "D" + std::to_string(i) + "/";
    return path + "F.TXT";
}

TEST(IsoImageOpen, AcceptsSixteenLevelsOfNestingAndRefusesSeventeen) {
    TempFolder dir;
    for (int levels : {16, 17}) {
        const fs::path image = dir.path() / (std::to_string(levels) + ".iso");
        // -D keeps deep folders where they are instead of relocating them.
        ASSERT_TRUE(makeIso(image, dir.path() / std::to_string(levels), {{nestedTree(levels), "x"}}, "-D"));
        IsoImage iso;
        std::string error;
        if (levels == 16) {
            ASSERT_TRUE(iso.open(image, error)) << error;
            ASSERT_EQ(iso.files.size(), 1u);
            EXPECT_EQ(iso.files[0].path, nestedTree(16));
        } else {
            EXPECT_FALSE(iso.open(image, error));
            EXPECT_EQ(error, "directory tree too deep (corrupt image?)");
        }
    }
}

}  // namespace
}  // namespace verdax::setup
