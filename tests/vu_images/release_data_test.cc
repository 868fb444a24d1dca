// The VU tables compiled into the lifter are the release data the demo disc generator writes, and have the
// shape the port's tables must have.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>

#include "demo/discgen/vu_payload.h"
#include "demo/vu/demo_vu.h"
#include "runtime/ps2_vu1_lift.h"
#include "tests/support/test_files.h"
#include "tests/support/tool_run.h"
#include "tests/vu_images/lifted_functions.h"
#include "vu1lift/vu_tables.h"

namespace verdax::testing {
namespace {

namespace fs = std::filesystem;
namespace lift = verdax::vu1lift;

// Folder holding the committed copies of the tables.
const fs::path kReleaseData = fs::path(VERDAX_SOURCE_DIR) / "release";
// The seven tables the generator writes and that are checked against the committed copies.
const char* const kTables[] = {"vu1_segments.table", "vu1_ranges.table",       "vu1_range_pieces.table",
                               "vu0_ranges.table",   "vu0_range_pieces.table", "vu1_observed.table",
                               "vu_constants.table"};

// Runs demo_discgen into a temporary folder. Each table must be non-empty and match the committed
// file byte for byte.
TEST(VuReleaseData, CommittedTablesAreWhatTheGeneratorWrites) {
    TempFolder output;
    const ToolRun run = runProgram(fs::path(VERDAX_BUILD_DIR) / "demo_discgen", {output.path().string()});
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char* table : kTables) {
        const std::string generated = readFile(output.path() / table);
        ASSERT_FALSE(generated.empty()) << table;
        EXPECT_EQ(generated, readFile(kReleaseData / table))
            << table << " is out of date: run demo_discgen OUTDIR --release-data release";
    }
}

TEST(VuReleaseData, SegmentTableHasThePortsLabelsInOrder) {
    std::vector<std::string> labels;
    for (const lift::Vu1Segment& segment : lift::vu1Segments()) labels.push_back(segment.label);
    EXPECT_EQ(labels, vu1SegmentLabels());

    // There are 59 ranges. The first 57 mirror the segments field by field and in order, and two
    // flush ranges follow.
    const auto ranges = lift::vu1Ranges();
    ASSERT_EQ(ranges.size(), 59u);
    for (std::size_t n = 0; n < 57; ++n) {
        EXPECT_STREQ(ranges[n].label, lift::vu1Segments()[n].label);
        EXPECT_STREQ(ranges[n].imageKey, lift::vu1Segments()[n].imageKey);
        EXPECT_EQ(ranges[n].entry, lift::vu1Segments()[n].entry);
        EXPECT_EQ(ranges[n].last, lift::vu1Segments()[n].last);
    }
    EXPECT_STREQ(ranges[57].label, "flush_0220");
    EXPECT_EQ(ranges[57].entry, 0x220u);
    // last is the address of the final 8-byte pair, so 0x220 to 0x228 spans 16 bytes, matching the
    // single piece's length.
    EXPECT_EQ(ranges[57].last, 0x228u);
    EXPECT_STREQ(ranges[58].label, "flush_0360");
    EXPECT_EQ(ranges[58].entry, 0x360u);
    EXPECT_EQ(ranges[58].last, 0x368u);
    for (const lift::Range* flush : {&ranges[57], &ranges[58]}) {
        ASSERT_EQ(flush->pieceCount, 1u);
        EXPECT_EQ(flush->pieces[0].length, 16u);
        EXPECT_EQ(flush->pieces[0].file, nullptr);
        EXPECT_STREQ(flush->imageKey, lift::vuReleaseConstants().flushImageKey);
    }
    // The mesh row at index 18 shares the flush image key, the image whose bytes the flush hashes
    // are taken from.
    EXPECT_STREQ(ranges[18].label, "lift_battle_mesh_0800");
    EXPECT_STREQ(ranges[18].imageKey, lift::vuReleaseConstants().flushImageKey);
}

// Keys are 16 hex digits of the image's hash; some rows add "_" and their entry pc; digits in a label are
// the key's leading digits; the opening's and the second VU0 image's bytes come from the overlay.
TEST(VuReleaseData, KeysLabelsAndFiles) {
    // The label is an optional lowercase word prefix, an optional 8- or 4-digit hex group (group
    // 1) and a required 4-digit entry (group 2). For example, "lift_quellmark_49f6_0600" gives
    // "49f6" and "0600", and "lift_battle_mesh_0800" gives only "0800".
    const std::regex vu1Label("lift_(?:[a-z_]+?_)?(?:([0-9a-f]{8}|[0-9a-f]{4})_)?([0-9a-f]{4})");
    // Indexed by piece count 1 to 5; index 0 stays unused.
    std::size_t pieceCounts[6] = {};
    for (std::size_t n = 0; n < lift::vu1Ranges().size(); ++n) {
        const lift::Range& row = lift::vu1Ranges()[n];
        const std::string label = row.label, key = row.imageKey;
        SCOPED_TRACE(label);
        ASSERT_GE(row.pieceCount, 1u);
        ASSERT_LE(row.pieceCount, 5u);
        ++pieceCounts[row.pieceCount];
        const bool opening = label.rfind("lift_opening_", 0) == 0;
        for (uint32_t p = 0; p < row.pieceCount; ++p)
            EXPECT_STREQ(row.pieces[p].file ? row.pieces[p].file : "", opening ? "ZID_00.IRU" : "");
        // The two flush rows skip the key and label checks.
        if (n >= 57) continue;
        // These rows carry their own key: 16 digits, "_" and the entry. substr(17) skips the
        // digits and the underscore to compare the entry.
        const bool ownKey = label.rfind("lift_quellmark_", 0) == 0 || (opening && n >= 50) ||
            label == "lift_battle_baa8_0600" || label == "lift_battle_64c4_0800";
        EXPECT_TRUE(std::regex_match(key, std::regex(ownKey ? "[0-9a-f]{16}_[0-9a-f]{4}" : "[0-9a-f]{16}")));
        std::smatch match;
        ASSERT_TRUE(std::regex_match(label, match, vu1Label));
        char entry[8];
        std::snprintf(entry, sizeof entry, "%04x", row.entry);
        EXPECT_EQ(match[2].str(), entry);
        if (ownKey) {
            EXPECT_EQ(key.substr(17), entry);
        }
        // Hex digits in a label must be the key's leading digits. For example, the quellmark
        // label's 49f6 means the key starts with 49f6.
        if (match[1].matched) {
            EXPECT_EQ(key.substr(0, match[1].length()), match[1].str());
        }
    }
    // The table must hold at least one five-piece range and at least one of two or three pieces.
    EXPECT_GT(pieceCounts[5], 0u);
    EXPECT_GT(pieceCounts[2] + pieceCounts[3], 0u);

    const std::vector<std::string> vu0Labels = {"vu0_fd5e_0050", "vu0_fd5e_0090", "vu0_fd5e_0020", "vu0_fd5e_0030",
                                                "vu0_76d2_0000", "vu0_76d2_0168", "vu0_76d2_0378", "vu0_76d2_0450"};
    ASSERT_EQ(lift::vu0Ranges().size(), 8u);
    for (std::size_t n = 0; n < 8; ++n) {
        const lift::Range& row = lift::vu0Ranges()[n];
        EXPECT_EQ(row.label, vu0Labels[n]);
        EXPECT_TRUE(std::regex_match(std::string(row.imageKey), std::regex("[0-9a-f]{16}")));
        // The four digits after "vu0_" are the key's first four. Rows 4 to 7 take their pieces
        // from the overlay.
        EXPECT_EQ(std::string(row.imageKey).substr(0, 4), vu0Labels[n].substr(4, 4));
        for (uint32_t p = 0; p < row.pieceCount; ++p)
            EXPECT_STREQ(row.pieces[p].file ? row.pieces[p].file : "", n >= 4 ? "ZID_00.IRU" : "");
    }
}

TEST(VuReleaseData, ObservedRegistrationsHaveThePortsMultiplicities) {
    std::map<std::string, int> seen;
    for (const lift::ObservedRegistration& row : lift::observedRegistrations()) {
        ++seen[row.label];
        for (const lift::Vu1Segment& segment : lift::vu1Segments())
            if (row.label == std::string(segment.label)) {
                // An observed row's pc must equal the entry of the segment with the same label.
                EXPECT_EQ(row.pc, segment.entry) << row.label;
            }
    }
    // There are 50 distinct labels, and none of the first seven segments appears.
    EXPECT_EQ(seen.size(), 50u);
    for (std::size_t n = 0; n < 7; ++n) EXPECT_EQ(seen.count(vu1SegmentLabels()[n]), 0u) << vu1SegmentLabels()[n];
    std::map<int, int> functionsSeen;
    // Turns the per-label counts into a histogram of how many labels occur once, four times, and
    // so on.
    for (const auto& [label, times] : seen) ++functionsSeen[times];
    EXPECT_EQ(functionsSeen[1], 32);
    EXPECT_EQ(functionsSeen[4] + functionsSeen[5], 14);
    EXPECT_EQ(seen["lift_battle_init_0040"], 20);
    EXPECT_EQ(seen["lift_battle_stream_0000"], 18);
    EXPECT_EQ(seen["lift_battle_stream_00f0"], 15);
    EXPECT_EQ(seen["lift_battle_clip_0230"], 15);

    // No two observed rows may share both hash and pc.
    std::set<std::pair<uint64_t, uint32_t>> distinct;
    for (const lift::ObservedRegistration& row : lift::observedRegistrations())
        EXPECT_TRUE(distinct.insert({row.hash, row.pc}).second) << row.label << ": one image and pc, one function";
}

TEST(VuReleaseData, ConstantsAreTheRuntimes) {
    // The release constants must equal the runtime's footprint basis and the SHA-256 of both
    // installed files.
    EXPECT_EQ(lift::vuReleaseConstants().footprintBasis, vl::kFootprintBasis);
    const fs::path installed = fs::path(VERDAX_DEMO_FILES) / "verdax";
    EXPECT_EQ(lift::vuReleaseConstants().executableSha256, sha256sumOfFile(installed / "SLES_000.01"));
    EXPECT_EQ(lift::vuReleaseConstants().overlaySha256, sha256sumOfFile(installed / "ZID_00.IRU"));
}

// The tails of the installed files, read as their layout says, rebuild the images the tables name.
TEST(VuReleaseData, TailsRebuildTheImages) {
    std::set<std::string> keys;
    for (const char* name : {"SLES_000.01", "ZID_00.IRU"}) {
        const std::string file = readFile(fs::path(VERDAX_DEMO_FILES) / "verdax" / name);
        const std::string tail =
            demo::vuTail(name == std::string("ZID_00.IRU") ? demo::vu::VuFile::Overlay : demo::vu::VuFile::Executable);
        ASSERT_GE(file.size(), tail.size());
        // The tail is the end of the file and must start on a 16-byte boundary.
        const std::size_t base = file.size() - tail.size();
        EXPECT_EQ(base % 16, 0u);
        auto word = [&](std::size_t at) {
            uint32_t value;
            std::memcpy(&value, file.data() + base + at, 4);
            return value;
        };
        // The header is "VUMC", then version 1, the image count and the upload count. Words are
        // read in native byte order through memcpy.
        ASSERT_EQ(file.substr(base, 4), "VUMC");
        EXPECT_EQ(word(4), 1u);
        const uint32_t images = word(8), uploads = word(12);
        for (uint32_t i = 0; i < images; ++i) {
            // Image records are 32 bytes from offset 16. A nonzero first word selects a 16384-byte
            // image, otherwise 4096. The next two words give the first upload and the upload
            // count.
            const std::size_t record = 16 + 32 * i;
            std::vector<uint8_t> image(word(record) ? 16384 : 4096, 0);
            for (uint32_t u = word(record + 4); u < word(record + 4) + word(record + 8); ++u) {
                ASSERT_LT(u, uploads);
                // Upload records are 16 bytes after the image records: destination offset, length,
                // and source offset from base. A write past the image end fails the test.
                const std::size_t upload = 16 + 32 * images + 16 * u;
                ASSERT_LE(word(upload) + word(upload + 4), image.size());
                std::memcpy(image.data() + word(upload), file.data() + base + word(upload + 8), word(upload + 4));
            }
            // Record bytes 16 to 23 fill the last 8 bytes of the image.
            std::memcpy(image.data() + image.size() - 8, file.data() + base + record + 16, 8);
            char key[17];
            std::snprintf(key, sizeof key, "%016llx",
                          static_cast<unsigned long long>(vl::imageHash(image.data(), image.size())));
            keys.insert(key);
        }
    }
    // VU1 keys are compared on their first 16 digits, which drops any "_pc" suffix; VU0 keys are
    // compared whole.
    for (const lift::Range& row : lift::vu1Ranges())
        EXPECT_TRUE(keys.count(std::string(row.imageKey).substr(0, 16))) << row.label;
    for (const lift::Range& row : lift::vu0Ranges()) EXPECT_TRUE(keys.count(row.imageKey)) << row.label;
}

}  // namespace
}  // namespace verdax::testing
