// The demo discs: the generator's output, the committed release data and the built-in table agree,
// and Debian's ISO tools read the images the same way the setup program does.
#include <gtest/gtest.h>

#include <sstream>

#include "setup/disc/disc.h"
#include "tests/support/iso_maker.h"
#include "tests/support/test_files.h"

namespace verdax::setup {
namespace {

namespace fs = std::filesystem;
using namespace verdax::testing;

const fs::path generator = fs::path(VERDAX_BUILD_DIR) / "demo_discgen";
const fs::path releaseData = fs::path(VERDAX_SOURCE_DIR) / "release";

class DemoDisc : public ::testing::Test {
protected:
    // Runs the generator once for the whole suite and keeps its folder in a static pointer, so
    // every test reads the same two images and two tables; a non-zero exit status fails the setup.
    static void SetUpTestSuite() {
        output = new TempFolder;
        int status = 0;
        commandOutput(shellQuote(generator.string()) + " " + shellQuote(output->path().string()), &status);
        ASSERT_EQ(status, 0);
    }
    // Frees the shared folder after the last test and resets the pointer so nothing refers to the
    // deleted object.
    static void TearDownTestSuite() {
        delete output;
        output = nullptr;
    }
    // The image's file name is the disc's folder plus ".iso", so folder "verdax" gives verdax.iso,
    // one of the names the determinism test compares.
    static fs::path image(const DiscSpec& disc) { return output->path() / (std::string(disc.folder) + ".iso"); }

    static TempFolder* output;
};
TempFolder* DemoDisc::output = nullptr;

// Each committed table must equal the generated one byte for byte; the message names the command
// that rewrites release data.
TEST_F(DemoDisc, CommittedReleaseDataIsWhatTheGeneratorWrites) {
    for (const char* table : {"disc_verdax.table", "disc_verd.table"}) {
        const std::string generated = readFile(output->path() / table);
        ASSERT_FALSE(generated.empty()) << table;
        EXPECT_EQ(generated, readFile(releaseData / table))
            << table << " is out of date: run demo_discgen OUTDIR --release-data release";
    }
}

// A second run into a fresh folder must reproduce all four outputs exactly, so nothing the
// generator writes may vary between runs.
TEST_F(DemoDisc, GeneratorWritesTheSameBytesEveryTime) {
    TempFolder again;
    int status = 0;
    commandOutput(shellQuote(generator.string()) + " " + shellQuote(again.path().string()), &status);
    ASSERT_EQ(status, 0);
    for (const char* name : {"verdax.iso", "verd.iso", "disc_verdax.table", "disc_verd.table"})
        EXPECT_TRUE(readFile(again.path() / name) == readFile(output->path() / name)) << name;
}

TEST_F(DemoDisc, BuiltInTableHoldsTheReleaseRows) {
    // Expected paths in the order discFiles yields them, since the vectors are compared element by
    // element, order included.
    const std::vector<std::string> expansion = {
        "DUMMY.BIN",          "LINKBGM.BIN",         "LINKBGM.IDX",          "LINKDATA.BIN",
        "LINKDATA.IDX",       "LINKMOV.BIN",         "LINKMOV.IDX",          "LINKSE.BIN",
        "LINKSE.IDX",         "LINKVOI.BIN",         "LINKVOI.IDX",          "MODULES/CDVDSTM.IRX",
        "MODULES/DBCMAN.IRX", "MODULES/DS2O_D.IRX",  "MODULES/IOPRP300.IMG", "MODULES/ZADIDED.IRX",
        "MODULES/LIBSD.IRX",  "MODULES/MCMAN.IRX",   "MODULES/MCSERV.IRX",   "MODULES/SDHD.IRX",
        "MODULES/SIO2D.IRX",  "MODULES/SIO2MAN.IRX", "ZID_00.IRU",           "OVL_01.BIN",
        "OVL_02.BIN",         "RESOURCE.BIN",        "SLES_000.01",          "SYSTEM.CNF"};
    const std::vector<std::string> base = {
        "LINKBGM.BIN",        "LINKBGM.IDX",          "LINKDATA.BIN",        "LINKDATA.IDX",
        "LINKMOV.BIN",        "LINKMOV.IDX",          "LINKSE.BIN",          "LINKSE.IDX",
        "LINKVOI.BIN",        "LINKVOI.IDX",          "MODULES/CDVDSTM.IRX", "MODULES/DBCMAN.IRX",
        "MODULES/DS2O_D.IRX", "MODULES/IOPRP300.IMG", "MODULES/ZADIDED.IRX", "MODULES/ZADIDEDD.IRX",
        "MODULES/LIBSD.IRX",  "MODULES/MCMAN.IRX",    "MODULES/MCSERV.IRX",  "MODULES/SDHD.IRX",
        "MODULES/SIO2D.IRX",  "MODULES/SIO2MAN.IRX",  "ZID_00.IRU",          "OVL_01.BIN",
        "RESOURCE.BIN",       "SLES_000.02",          "SYSTEM.CNF"};
    // Index 0 is the expansion disc and index 1 the base disc; the loop below picks the expected
    // list by this order.
    EXPECT_STREQ(supportedDiscs[0].title, "Verdmoor Ascent (PAL)");
    EXPECT_STREQ(supportedDiscs[0].folder, "verdax");
    EXPECT_STREQ(supportedDiscs[1].title, "Verdmoor (PAL, for Carryover)");
    EXPECT_STREQ(supportedDiscs[1].folder, "verd");
    for (int index : {0, 1}) {
        const auto& expected = index == 0 ? expansion : base;
        std::vector<std::string> paths;
        std::istringstream table(
            readFile(releaseData / (std::string("disc_") + supportedDiscs[index].folder + ".table")));
        std::string line;
        std::size_t row = 0;
        for (const DiscFile& file : discFiles(supportedDiscs[index])) {
            paths.push_back(file.path);
            // Skips blank lines, lines starting with '#' and the header line starting with
            // "columns", so the next line read is the table row for this file, which must read
            // "path size sha256".
            do std::getline(table, line);
            while (line.empty() || line[0] == '#' || line.rfind("columns", 0) == 0);
            EXPECT_EQ(line, std::string(file.path) + " " + std::to_string(file.size) + " " + file.sha256) << row++;
        }
        EXPECT_EQ(paths, expected);
    }
}

// identifyDisc returns the matching spec from the span it is given, or null with an error giving
// one reason per rejected candidate.
TEST_F(DemoDisc, EachImageIsItsDiscAndNotTheOther) {
    IsoImage iso;
    std::string error;
    ASSERT_TRUE(iso.open(image(supportedDiscs[0]), error)) << error;
    EXPECT_EQ(identifyDisc(iso, std::span(supportedDiscs, 1), error), &supportedDiscs[0]);
    // The expansion image fails as the base disc on LINKBGM.BIN's size, the reason the expected
    // error names.
    EXPECT_EQ(identifyDisc(iso, std::span(supportedDiscs + 1, 1), error), nullptr);
    EXPECT_EQ(error,
              "this disc image is not a supported disc (wrong game, region or a damaged image):\n"
              "- not Verdmoor (PAL, for Carryover): LINKBGM.BIN has another size");

    ASSERT_TRUE(iso.open(image(supportedDiscs[1]), error)) << error;
    EXPECT_EQ(identifyDisc(iso, std::span(supportedDiscs + 1, 1), error), &supportedDiscs[1]);
    // Given both specs, the base image still matches only its own.
    EXPECT_EQ(identifyDisc(iso, std::span(supportedDiscs, 2), error), &supportedDiscs[1]);
    EXPECT_EQ(identifyDisc(iso, std::span(supportedDiscs, 1), error), nullptr);
    // DUMMY.BIN is the first expansion path and is absent from the base list, so this reason is
    // the one expected.
    EXPECT_EQ(error,
              "this disc image is not a supported disc (wrong game, region or a damaged image):\n"
              "- not Verdmoor Ascent (PAL): DUMMY.BIN is missing");
}

// xorriso extracts each image; sha256sum of what it extracted must give the release rows, and the
// verified install must hold the same bytes.
TEST_F(DemoDisc, XorrisoExtractsWhatTheReleaseDataDescribesAndTheInstallMatchesIt) {
    // Each disc is extracted twice, once by xorriso and once by the setup's extractDisc, and both
    // copies are checked against the release rows.
    for (const DiscSpec& disc : supportedDiscs) {
        TempFolder work;
        const fs::path extracted = work.path() / "xorriso";
        ASSERT_EQ(std::system(("xorriso -osirrox on -indev " + shellQuote(image(disc).string()) + " -extract / " +
                               shellQuote(extracted.string()) + " >/dev/null 2>&1")
                                  .c_str()),
                  0);
        std::size_t files = 0;
        // Counts regular files only, so directories such as MODULES do not add to the total
        // compared with fileCount.
        for (const auto& entry : fs::recursive_directory_iterator(extracted))
            if (entry.is_regular_file()) ++files;
        EXPECT_EQ(files, disc.fileCount) << disc.folder;

        IsoImage iso;
        std::string error;
        ASSERT_TRUE(iso.open(image(disc), error)) << error;
        ASSERT_TRUE(extractDisc(iso, disc, discFolder(work.path(), disc), nullptr, error)) << error;
        for (const DiscFile& row : discFiles(disc)) {
            // sha256sum prints the 64 hexadecimal digits of the digest and then the file name, so
            // the first 64 characters are the digest.
            const std::string sum =
                commandOutput("sha256sum " + shellQuote((extracted / row.path).string())).substr(0, 64);
            EXPECT_EQ(sum, row.sha256) << row.path;
            EXPECT_TRUE(readFile(discFolder(work.path(), disc) / row.path) == readFile(extracted / row.path))
                << row.path;
        }
    }
}

}  // namespace
}  // namespace verdax::setup
