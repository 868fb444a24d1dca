// Rebuilding micro-memory images from installed files: the pieces, their overlaps and bounds, the digest
// checks, and the messages for damaged or foreign files.
#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <map>
#include <set>

#include "tests/support/test_files.h"
#include "vu1lift/lifted_sources.h"
#include "vu1lift/vu_images.h"

namespace verdax::testing {
namespace {

namespace fs = std::filesystem;
namespace lift = verdax::vu1lift;

const fs::path kInstalled = fs::path(VERDAX_DEMO_FILES) / "verdax";

// Returns the file's bytes through readFile's string, one byte per character.
std::vector<uint8_t> bytesOf(const fs::path& path) {
    const std::string text = readFile(path);
    return {text.begin(), text.end()};
}

// A copy of the installed executable and overlay that a test may damage.
struct Install {
    TempFolder dir;
    // These initializers use dir, which is declared first and so is constructed first.
    fs::path exe = dir.path() / "SLES_000.01", overlay = dir.path() / "ZID_00.IRU";
    Install() {
        fs::copy_file(kInstalled / "SLES_000.01", exe);
        fs::copy_file(kInstalled / "ZID_00.IRU", overlay);
    }
    static void flipByte(const fs::path& path) {
        std::string bytes = readFile(path);
        // Flipping one bit of the middle byte changes the file's digest but not its size.
        bytes[bytes.size() / 2] ^= 0x40;
        writeFile(path, bytes);
    }
};

// The three ways to load report the same failure.
std::vector<std::string> loadErrors(const fs::path& exe) {
    // Slot 0 is the VU1 lift, slot 1 the VU0 lift and slot 2 the image load; each caller expects
    // the same message in all three.
    std::vector<std::string> errors(3);
    std::string source;
    std::map<std::string, std::vector<uint8_t>> images;
    EXPECT_FALSE(lift::generateLiftedVu1(exe, source, errors[0]));
    EXPECT_FALSE(lift::generateLiftedVu0(exe, source, errors[1]));
    EXPECT_FALSE(lift::loadVu1Images(exe, images, errors[2]));
    return errors;
}

TEST(VuImages, DamagedOrMissingFilesGiveTheirMessages) {
    {
        Install install;
        Install::flipByte(install.exe);
        // A damaged executable is reported with the digest it actually has, while a damaged
        // overlay is reported by its file name.
        const std::string expected = "Unsupported PAL executable SHA256: " + sha256sumOfFile(install.exe);
        for (const std::string& error : loadErrors(install.exe)) EXPECT_EQ(error, expected);
    }
    {
        Install install;
        Install::flipByte(install.overlay);
        for (const std::string& error : loadErrors(install.exe))
            EXPECT_EQ(error, "Unsupported disc file SHA256: ZID_00.IRU");
    }
    {
        Install install;
        // With the executable intact, loading gets past it and fails on reading the overlay,
        // naming its full path.
        fs::remove(install.overlay);
        for (const std::string& error : loadErrors(install.exe))
            EXPECT_EQ(error, "cannot read " + install.overlay.string());
    }
    {
        Install install;
        fs::remove(install.exe);
        for (const std::string& error : loadErrors(install.exe))
            EXPECT_EQ(error, "cannot read " + install.exe.string());
    }
}

TEST(VuImages, TheInstalledDemoFilesLoad) {
    std::map<std::string, std::vector<uint8_t>> images;
    std::string error;
    ASSERT_TRUE(lift::loadVu1Images(kInstalled / "SLES_000.01", images, error)) << error;
    std::set<std::string> keys;
    // Several ranges may share one image key, so the loader must give one image per distinct key,
    // each kVu1ImageSize bytes long.
    for (const lift::Range& row : lift::vu1Ranges()) keys.insert(row.imageKey);
    EXPECT_EQ(images.size(), keys.size());
    for (const auto& [key, image] : images) EXPECT_EQ(image.size(), lift::kVu1ImageSize) << key;
}

TEST(VuImages, InputFilesAreTheExecutableAndTheOverlay) {
    for (bool vu0 : {false, true}) {
        // The path need not exist: the overlay is derived as a sibling of the executable, for VU0
        // and VU1 alike.
        const std::vector<fs::path> files = lift::inputFiles("/data/game/verdax/SLES_000.01", vu0);
        EXPECT_EQ(files, (std::vector<fs::path>{"/data/game/verdax/SLES_000.01", "/data/game/verdax/ZID_00.IRU"}))
            << vu0;
    }
}

// Rows of a hand-made range table over the real executable.
struct TableRow {
    std::string key;
    uint32_t entry, last;
    std::string label;
    // Each piece is written positionally as image offset, file offset, byte count and file, where
    // nullptr means the executable.
    std::vector<lift::RangePiece> pieces;
    // Covers the image from entry up to last plus 8 bytes: entry 0 with last 24 needs the digest
    // of 32 bytes.
    std::string digest;
};

class Pieces : public ::testing::Test {
protected:
    void SetUp() override {
        executable = bytesOf(exe);
        // Somewhere in the microcode tail, where the bytes vary.
        at = lift::vu1Ranges()[0].pieces[0].fileOffset;
        // Bytes from at+8 must differ from bytes from at+9, so a piece taken one byte later really
        // disagrees and really changes a digest.
        ASSERT_NE(std::vector<uint8_t>(executable.begin() + at + 8, executable.begin() + at + 24),
                  std::vector<uint8_t>(executable.begin() + at + 9, executable.begin() + at + 25));
    }

    std::string digest(uint32_t from, uint32_t length) const {
        return lift::digestText(executable.data() + from, length);
    }

    // loadBins reports failure by throwing, so this returns "" on success or the exception's
    // message; bins is filled only on success. The table holds pointers into rows, which outlive
    // the call.
    std::string load(const std::vector<TableRow>& rows, bool ownBytes, lift::DiscBins* bins = nullptr) const {
        std::vector<lift::Range> table;
        for (const TableRow& r : rows)
            table.push_back({r.key.c_str(), r.entry, r.last, r.label.c_str(), r.pieces.data(),
                             static_cast<uint32_t>(r.pieces.size()), r.digest.c_str()});
        try {
            lift::DiscBins loaded = lift::loadBins(exe, table.data(), table.size(), lift::kVu1ImageSize, ownBytes);
            if (bins) *bins = std::move(loaded);
            return "";
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    const fs::path exe = kInstalled / "SLES_000.01";
    std::vector<uint8_t> executable;
    uint32_t at = 0;
};

TEST_F(Pieces, OverlapsMustAgree) {
    const TableRow first{"k", 0, 24, "first", {{0, at, 32, nullptr}}, digest(at, 32)};
    lift::DiscBins bins;
    EXPECT_EQ(load({first, {"k", 8, 16, "equal", {{8, at + 8, 16, nullptr}}, digest(at + 8, 16)}}, false, &bins), "");
    // Bytes 0 to 31 are marked once each, even though the second row covers 8 to 23 again.
    EXPECT_EQ(std::count(bins.masks.at("k").begin(), bins.masks.at("k").end(), 1), 32);
    // The later row puts bytes from at+9 where the first row put bytes from at+8, and the error
    // names the later row.
    EXPECT_EQ(load({first, {"k", 8, 16, "unequal", {{8, at + 9, 16, nullptr}}, digest(at + 9, 16)}}, false),
              "Overlapping VU inputs disagree: unequal");
    // A different key is a separate image, so the same offsets do not conflict.
    EXPECT_EQ(load({first, {"other", 8, 16, "apart", {{8, at + 9, 16, nullptr}}, digest(at + 9, 16)}}, false), "")
        << "different images never meet";
    // Two pieces of one row conflict too: image bytes 8 to 15 come from both at+8 and at+9.
    EXPECT_EQ(load({{"k", 0, 8, "inside", {{0, at, 16, nullptr}, {8, at + 9, 8, nullptr}}, digest(at, 16)}}, false),
              "Overlapping VU inputs disagree: inside");
}

TEST_F(Pieces, SharedImagesShowEarlierRowsToLaterOnes) {
    const TableRow low{"k", 0, 8, "low", {{0, at, 16, nullptr}}, digest(at, 16)};
    // Its digest covers image bytes 0 to 31 but it supplies only 16 to 31, so bytes 0 to 15 must
    // come from the earlier row with the same key.
    const TableRow both{"k", 0, 24, "both", {{16, at + 16, 16, nullptr}}, digest(at, 32)};
    EXPECT_EQ(load({low, both}, false), "");
    // With ownBytes the row is checked only against the bytes it supplies itself, so the earlier
    // row's bytes are not there.
    EXPECT_EQ(load({low, both}, true), "VU instruction range mismatch: both") << "checked on its own bytes";
    // A row whose digest covers only its own bytes passes with ownBytes.
    EXPECT_EQ(load({{"k", 16, 24, "own", {{16, at + 16, 16, nullptr}}, digest(at + 16, 16)}}, true), "");
}

TEST_F(Pieces, BoundsNamesAndDigests) {
    const uint32_t size = static_cast<uint32_t>(executable.size());
    const struct {
        TableRow row;
        std::string error;
    } cases[] = {
        {{"k", 0, 0, "past-file", {{0, size - 8, 16, nullptr}}, ""}, "Out-of-bounds VU input: past-file"},
        {{"k", 0, 0, "past-image", {{16376, at, 16, nullptr}}, ""}, "Out-of-bounds VU input: past-image"},
        {{"k", 0, 0, "huge", {{0, 0xFFFFFFF0u, 0x20, nullptr}}, ""}, "Out-of-bounds VU input: huge"},
        {{"k", 0, 0, "foreign", {{0, 0, 8, "OVL_01.BIN"}}, ""}, "Unsupported disc file SHA256: OVL_01.BIN"},
        {{"k", 0, 8, "digest", {{0, at, 16, nullptr}}, digest(at + 1, 16)}, "VU instruction range mismatch: digest"},
        {{"k", 16376, 16376, "end", {{16376, at, 8, nullptr}}, digest(at, 8)}, ""},
        {{"k", 16376, 16384, "beyond", {{16376, at, 8, nullptr}}, digest(at, 8)},
         "VU instruction range mismatch: beyond"},
        {{"k", 16, 0, "backwards", {{0, at, 16, nullptr}}, digest(at, 16)}, "VU instruction range mismatch: backwards"},
    };
    for (const auto& c : cases) EXPECT_EQ(load({c.row}, false), c.error) << c.row.label;
}

TEST_F(Pieces, TheOverlayIsReadOnceAndChecked) {
    const lift::Range& opening = lift::vu1Ranges()[0];
    ASSERT_STREQ(opening.pieces[0].file, "ZID_00.IRU");
    const std::vector<uint8_t> overlay = bytesOf(kInstalled / "ZID_00.IRU");
    const uint32_t from = opening.pieces[0].fileOffset;
    const std::string digest = lift::digestText(overlay.data() + from, 16);
    // The same overlay bytes placed twice at one image offset agree, so the row loads and its
    // digest is taken over the overlay's bytes.
    const TableRow row{"k", 0, 8, "zid", {{0, from, 16, "ZID_00.IRU"}, {0, from, 16, "ZID_00.IRU"}}, digest};
    EXPECT_EQ(load({row}, false), "");
}

}  // namespace
}  // namespace verdax::testing
