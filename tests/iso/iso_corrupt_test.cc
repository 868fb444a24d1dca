// Hand-corrupted images: each case starts from a sound xorriso image and breaks one thing.
#include <gtest/gtest.h>

#include <functional>

#include "setup/disc/iso_image.h"
#include "tests/iso/iso_fixture.h"

namespace verdax::setup {
namespace {

using namespace verdax::testing;

// One directory record; `recordLength` 0 means the natural length.
std::string record(const std::string& name, std::uint32_t sector, std::uint32_t size, bool directory,
                   int recordLength = 0, int nameLength = -1) {
    // The natural length is the 33 fixed bytes plus the name, plus one pad byte when the name
    // length is even, so the total is always even: "X.BIN;1" gives 33 + 7 = 40, and "AB" would
    // give 33 + 2 + 1 = 36.
    const int natural = 33 + int(name.size()) + (name.size() % 2 == 0 ? 1 : 0);
    // A given recordLength below 33 still gets a 33-byte buffer so the fixed fields can be
    // written, while byte 0 keeps the given value.
    std::string bytes(std::size_t(recordLength ? std::max(recordLength, 33) : natural), '\0');
    bytes[0] = char(recordLength ? recordLength : natural);
    putLe32(bytes, 2, sector);
    putLe32(bytes, 10, size);
    // Flag value 2 in byte 25 marks the record as a directory.
    bytes[25] = char(directory ? 2 : 0);
    // nameLength lets the name-length byte disagree with the name actually written, e.g. claim 5
    // bytes for "X".
    bytes[32] = char(nameLength >= 0 ? nameLength : int(name.size()));
    // The copy stops at the buffer's end, so a short recordLength leaves the name cut off while
    // its length byte still claims all of it.
    for (std::size_t i = 0; i < name.size() && 33 + i < bytes.size(); ++i) bytes[33 + i] = name[i];
    return bytes;
}

std::string selfAndParent(std::uint32_t sector) {
    // The self and parent records are named by the single bytes 0 and 1 and both point at the
    // directory's own sector; none of the cases that open expect them among the files.
    return record(std::string(1, '\0'), sector, 2048, true) + record(std::string(1, '\1'), sector, 2048, true);
}

struct Corruption {
    const char* name;
    // Changes the image; `next` is the first free sector after the sound image, `file` the sector of
    // the image's one file "X.BIN".
    std::function<void(std::string& image, std::uint32_t next, std::uint32_t file)> change;
    const char* error;  // empty: the image opens
    // Expected paths, in the sorted order the index holds them, for cases that open.
    std::vector<std::string> files = {};
};
// A failing case is named by its name rather than printed as bytes.
void PrintTo(const Corruption& c, std::ostream* out) { *out << c.name; }

// Appends a directory extent of `sectors` sectors at `next` and makes it the root.
void replaceRoot(std::string& image, std::uint32_t next, const std::string& extent, std::uint32_t length) {
    // The extent is padded to whole sectors and appended at sector `next`; the resize only fills
    // out the sound image's last partial sector, because `next` is its size rounded up.
    std::string padded = extent;
    padded.resize((extent.size() + 2047) / 2048 * 2048, '\0');
    image.resize(std::size_t(next) * 2048, '\0');
    image += padded;
    // Only the little-endian halves of the root record change, and `length` may cover less than
    // the appended extent, so later sectors can hold bytes the walk must never reach.
    putLe32(image, rootRecordOffset + 2, next);
    putLe32(image, rootRecordOffset + 10, length);
}

const Corruption corruptions[] = {
    {"truncated_below_17_sectors", [](std::string& image, auto, auto) { image.resize(17 * 2048 - 1); },
     "not a disc image (image is truncated (sector 16 is past the end))"},
    {"empty_file", [](std::string& image, auto, auto) { image.clear(); },
     "not a disc image (image is truncated (sector 16 is past the end))"},
    {"descriptor_type_not_primary", [](std::string& image, auto, auto) { image[16 * 2048] = 2; },
     "not an ISO 9660 disc image (no primary volume descriptor)"},
    {"standard_identifier_changed", [](std::string& image, auto, auto) { image[16 * 2048 + 3] = 'X'; },
     "not an ISO 9660 disc image (no primary volume descriptor)"},
    {"record_length_1",
     [](std::string& image, std::uint32_t next, std::uint32_t) {
         // A lone length byte of 1 after self and parent is far below the 33 bytes any record
         // needs.
         replaceRoot(image, next, selfAndParent(next) + std::string(1, '\1'), 2048);
     },
     "corrupt directory record"},
    {"record_length_33",
     [](std::string& image, std::uint32_t next, std::uint32_t file) {
         // A 33-byte record has no room for the 7-byte name its length byte claims.
         replaceRoot(image, next, selfAndParent(next) + record("X.BIN;1", file, 5, false, 33), 2048);
     },
     "corrupt directory record"},
    {"record_running_past_the_extent",
     [](std::string& image, std::uint32_t next, std::uint32_t file) {
         // Self and parent take 68 bytes; seven 250-byte records bring that to 1818, and an eighth
         // would pass 2048.
         std::string extent = selfAndParent(next);
         while (extent.size() + 250 <= 2048) extent += record("F", file, 5, false, 250);
         // LAST is cut to the 230 bytes left, so its length byte of 250 runs 20 bytes past the
         // 2048-byte extent.
         extent += record("LAST", file, 5, false, 250).substr(0, 2048 - extent.size());
         replaceRoot(image, next, extent, 2048);
     },
     "corrupt directory record"},
    {"name_longer_than_record",
     [](std::string& image, std::uint32_t next, std::uint32_t file) {
         // A 34-byte record leaves one byte for a name whose length byte says 5.
         replaceRoot(image, next, selfAndParent(next) + record("X", file, 5, false, 34, 5), 2048);
     },
     "corrupt directory record name"},
    {"root_extent_past_the_end", [](std::string& image, auto, auto) { putLe32(image, rootRecordOffset + 2, 100000); },
     "image is truncated (sector 100000 is past the end)"},
    {"subdirectory_extent_past_the_end",
     [](std::string& image, std::uint32_t next, std::uint32_t) {
         // Sector 5000 lies well past the end of the small sound image.
         replaceRoot(image, next, selfAndParent(next) + record("SUB", 5000, 4096, true), 2048);
     },
     "image is truncated (sector 5000 is past the end)"},
    {"directory_pointing_back_at_the_root",
     [](std::string& image, std::uint32_t next, std::uint32_t) {
         // LOOP points at `next`, the root's own new extent.
         replaceRoot(image, next, selfAndParent(next) + record("LOOP", next, 2048, true), 2048);
     },
     "directory loops back on itself (corrupt image?)"},
    // A length byte of 0 ends the records of a sector; the walk goes on at the next sector, and the
    // junk after the zero is never looked at.
    {"zero_length_byte_mid_sector",
     [](std::string& image, std::uint32_t next, std::uint32_t file) {
         // A zero byte ends the first sector's records; the 0x07 filler after it would be corrupt
         // if parsed, and B.BIN opens the second sector inside the 4096-byte length.
         std::string extent = selfAndParent(next) + record("A.BIN;1", file, 5, false) + std::string(1, '\0');
         extent.resize(2048, '\x07');
         extent += record("B.BIN;1", file, 5, false);
         replaceRoot(image, next, extent, 4096);
     },
     "",
     {"A.BIN", "B.BIN"}},
    {"zero_length_byte_with_the_sector_end_at_the_directory_length",
     [](std::string& image, std::uint32_t next, std::uint32_t file) {
         std::string extent = selfAndParent(next) + record("A.BIN;1", file, 5, false) + std::string(1, '\0');
         extent.resize(2048, '\x07');
         // The second sector is filler too, but the length of 2048 ends the directory with the
         // first sector, so it is never read.
         extent += std::string(2048, '\x07');
         replaceRoot(image, next, extent, 2048);
     },
     "",
     {"A.BIN"}},
    {"empty_directory_extent",
     [](std::string& image, std::uint32_t next, std::uint32_t file) {
         // A directory with sector 0 and length 0 contributes no files and no error.
         replaceRoot(image, next,
                     selfAndParent(next) + record("A.BIN;1", file, 5, false) + record("NOTHING", 0, 0, true), 2048);
     },
     "",
     {"A.BIN"}},
    {"names_normalised",
     [](std::string& image, std::uint32_t next, std::uint32_t file) {
         // "ABC.;1" loses its version and trailing dot, lower case is raised, a name without ";"
         // stays whole, and "lower" is a subdirectory in the next sector.
         std::string extent = selfAndParent(next) + record("ABC.;1", file, 5, false) +
             record("readme.txt;1", file, 5, false) + record("NoVersion.Bin", file, 5, false) +
             record("lower", next + 1, 2048, true);
         // Padding the root's sector puts the subdirectory's extent exactly at next + 1; the
         // root's length of 2048 does not cover it, so it is reached only through the LOWER
         // record.
         extent.resize(2048, '\0');
         extent += selfAndParent(next + 1) + record("in.dat;2", file, 5, false);
         replaceRoot(image, next, extent, 2048);
     },
     "",
     {"ABC", "LOWER/IN.DAT", "NOVERSION.BIN", "README.TXT"}},
};

class CorruptImage : public ::testing::TestWithParam<Corruption> {};

TEST_P(CorruptImage, OpensOrFailsWithItsMessage) {
    // The sound image is opened first only to learn X.BIN's sector, so the forged records can
    // point at real data; it is closed before the same object opens the broken copy.
    const Corruption& corruption = GetParam();
    TempFolder dir;
    const fs::path sound = dir.path() / "sound.iso";
    ASSERT_TRUE(makeIso(sound, dir.path() / "src", {{"X.BIN", "hello"}}));
    IsoImage iso;
    std::string error;
    ASSERT_TRUE(iso.open(sound, error)) << error;
    const std::uint32_t file = iso.find("X.BIN")->sector;
    iso.close();

    std::string bytes = readFile(sound);
    // The first free sector is the sound image's size rounded up to whole sectors.
    const auto next = std::uint32_t((bytes.size() + 2047) / 2048);
    corruption.change(bytes, next, file);
    const fs::path broken = dir.path() / "broken.iso";
    writeFile(broken, bytes);

    if (*corruption.error) {
        EXPECT_FALSE(iso.open(broken, error));
        EXPECT_EQ(error, corruption.error);
        // A failed open must leave no partial index behind.
        EXPECT_TRUE(iso.files.empty());
    } else {
        ASSERT_TRUE(iso.open(broken, error)) << error;
        std::vector<std::string> paths;
        for (const auto& f : iso.files) paths.push_back(f.path);
        EXPECT_EQ(paths, corruption.files);
    }
}

// Each instance is named after its case, so a failure names the corruption.
INSTANTIATE_TEST_SUITE_P(Cases, CorruptImage, ::testing::ValuesIn(corruptions),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace verdax::setup
