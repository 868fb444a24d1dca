// The disc layer as users reach it: verdax_tool's disc commands, an install-only setup run, and a
// console run of verdax_setup on a demo release. Images come from the demo disc generator.
#include <gtest/gtest.h>

#include <sstream>

#include "setup/disc/disc.h"
#include "setup/layout/data_folder.h"
#include "setup/run/run.h"
#include "setup/steps/setup_steps.h"
#include "tests/support/iso_maker.h"
#include "tests/support/test_files.h"

namespace verdax::setup {
namespace {

namespace fs = std::filesystem;
using namespace verdax::testing;

// The tool built beside the tests, quoted once so every shell command below can append its
// arguments.
const std::string tool = shellQuote((fs::path(VERDAX_BUILD_DIR) / "verdax_tool").string());

class DiscPrograms : public ::testing::Test {
protected:
    // The demo images are generated once for the whole suite and shared by its tests; the folder
    // is created here and deleted in TearDownTestSuite, so it lives exactly as long as the suite.
    static void SetUpTestSuite() {
        images = new TempFolder;
        int status = 0;
        commandOutput(shellQuote((fs::path(VERDAX_BUILD_DIR) / "demo_discgen").string()) + " " +
                          shellQuote(images->path().string()),
                      &status);
        ASSERT_EQ(status, 0);
    }
    static void TearDownTestSuite() {
        delete images;
        images = nullptr;
    }
    // The two image names below are the ones the generator writes into the folder it is given.
    static fs::path expansion() { return images->path() / "verdax.iso"; }
    static fs::path base() { return images->path() / "verd.iso"; }
    static TempFolder* images;
    // A fresh scratch folder for each test, separate from the shared images.
    TempFolder dir;
};
TempFolder* DiscPrograms::images = nullptr;

TEST_F(DiscPrograms, IsoLsListsWhatIsoinfoLists) {
    int status = 0;
    // Each line of iso-ls is "sector size path"; any line that does not parse as these three
    // fields fails the test.
    std::istringstream ours(commandOutput(tool + " iso-ls " + shellQuote(expansion().string()), &status));
    ASSERT_EQ(status, 0);
    std::map<std::string, std::pair<std::uint32_t, std::uint64_t>> listed;
    std::string previous, line;
    while (std::getline(ours, line)) {
        std::istringstream fields(line);
        std::uint32_t sector;
        std::uint64_t size;
        std::string path;
        ASSERT_TRUE(fields >> sector >> size >> path) << line;
        // Paths must rise strictly, so the listing is sorted and holds no duplicates; the first
        // path is compared with the empty string, which precedes any path.
        EXPECT_LT(previous, path);
        previous = path;
        listed[path] = {sector, size};
    }
    // The demo expansion image holds 28 files.
    EXPECT_EQ(listed.size(), 28u);

    // isoinfo's find-style listing gives each file's path; its extent and size come from the records.
    std::istringstream theirs(commandOutput("isoinfo -l -i " + shellQuote(expansion().string())));
    std::size_t matched = 0;
    std::string folder;
    while (std::getline(theirs, line)) {
        // "Directory listing of /" is 22 characters, so the folder keeps what follows the leading
        // slash: "" for the root, "MODULES/" for a subfolder, matching the paths iso-ls prints.
        if (line.rfind("Directory listing of /", 0) == 0) {
            folder = line.substr(22);
            continue;
        }
        // Only lines starting with '-' describe regular files; directory entries and blank lines
        // are passed over.
        if (line.empty() || line[0] != '-') continue;
        std::istringstream fields(line);
        std::string skip, month, day, year, bracket, sector, flags, name;
        std::uint64_t size;
        // After four skipped columns come the size and the date; the extent is printed in padded
        // brackets, so it is either its own token after "[" or glued to the bracket, as in
        // "[1234".
        fields >> skip >> skip >> skip >> skip >> size >> month >> day >> year >> bracket;
        if (bracket == "[")
            fields >> sector;
        else
            sector = bracket.substr(1);
        fields >> flags >> name;
        // Drops the ";1" style version suffix that ISO 9660 names carry, so "SYSTEM.CNF;1" becomes
        // "SYSTEM.CNF".
        name = name.substr(0, name.find(';'));
        const auto found = listed.find(folder + name);
        ASSERT_NE(found, listed.end()) << folder + name;
        // Both the starting sector and the byte size must agree with what iso-ls printed for the
        // same path.
        EXPECT_EQ(found->second, std::make_pair(std::uint32_t(std::stoul(sector)), size)) << name;
        ++matched;
    }
    // Every file iso-ls listed must also be found here, so both listings hold the same 28 files.
    EXPECT_EQ(matched, 28u);
}

TEST_F(DiscPrograms, IsoCatGivesTheBytesXorrisoExtracts) {
    const fs::path extracted = dir.path() / "x";
    // xorriso extracts the whole image to give the reference bytes for each file.
    ASSERT_EQ(std::system(("xorriso -osirrox on -indev " + shellQuote(expansion().string()) + " -extract / " +
                           shellQuote(extracted.string()) + " >/dev/null 2>&1")
                              .c_str()),
              0);
    // Files in the root and in a subfolder, including DUMMY.BIN.
    for (const char* path : {"SYSTEM.CNF", "LINKDATA.BIN", "MODULES/LIBSD.IRX", "DUMMY.BIN"}) {
        int status = 0;
        const std::string bytes =
            commandOutput(tool + " iso-cat " + shellQuote(expansion().string()) + " " + path, &status);
        EXPECT_EQ(status, 0) << path;
        EXPECT_TRUE(bytes == readFile(extracted / path)) << path;
    }
}

TEST_F(DiscPrograms, IdentifyAnswersAsTheWindowDoes) {
    // other.iso lacks the first row of both discs; sizes.iso holds both first rows but at one byte
    // each, so each disc fails on size instead.
    ASSERT_TRUE(makeIso(dir.path() / "other.iso", dir.path() / "other", {{"SLES_000.01", "not this game"}}));
    ASSERT_TRUE(makeIso(dir.path() / "sizes.iso", dir.path() / "sizes", {{"DUMMY.BIN", "x"}, {"LINKBGM.BIN", "x"}}));
    // Five bytes of text cannot reach sector 16, where ISO 9660 volume descriptors begin, so
    // opening stops at truncation.
    writeFile(dir.path() / "text.iso", "hello");
    const struct {
        fs::path image;
        int status;
        std::string output;
    } cases[] = {
        {expansion(), 0, "Verdmoor Ascent (PAL)\n"},
        {base(), 0, "Verdmoor (PAL, for Carryover)\n"},
        // The first line the window shows, then what each disc lacks.
        {dir.path() / "other.iso", 1,
         "not a supported disc (only the PAL discs work)\n"
         "- not Verdmoor Ascent (PAL): DUMMY.BIN is missing\n"
         "- not Verdmoor (PAL, for Carryover): LINKBGM.BIN is missing\n"},
        {dir.path() / "sizes.iso", 1,
         "not a supported disc (only the PAL discs work)\n"
         "- not Verdmoor Ascent (PAL): DUMMY.BIN has another size\n"
         "- not Verdmoor (PAL, for Carryover): LINKBGM.BIN has another size\n"},
        {dir.path() / "text.iso", 1,
         "not a disc image: not a disc image (image is truncated (sector 16 is past the end))\n"},
        {"/dev/zero", 1, "not a disc image: /dev/zero is not a regular file\n"},
    };
    for (const auto& c : cases) {
        int status = 0;
        // On success stdout and stderr are both captured; on failure " 2>&1 >/dev/null" sends
        // stderr into the capture and discards stdout, so only the error text is compared.
        const std::string output = c.status == 0 ? " 2>&1" : " 2>&1 >/dev/null";
        EXPECT_EQ(commandOutput(tool + " identify " + shellQuote(c.image.string()) + output, &status), c.output);
        EXPECT_EQ(status, c.status) << c.image;
    }
    int status = 0;
    // iso-ls reports the same opening failure without identify's extra "not a disc image: "
    // prefix.
    EXPECT_EQ(commandOutput(tool + " iso-ls " + shellQuote((dir.path() / "text.iso").string()) + " 2>&1", &status),
              "not a disc image (image is truncated (sector 16 is past the end))\n");
    EXPECT_EQ(status, 1);
}

// An image that is no supported disc: after the reasons, the rows a maintainer pastes into the release
// table of each disc it shares files with, its own sizes and digests of the table's files.
TEST_F(DiscPrograms, IdentifyPrintsTheTableRowsOfAnUnsupportedImage) {
    const fs::path image = dir.path() / "sizes.iso";
    // LINKBGM.BIN holds "twelve bytes", which is 12 bytes long, so its row must read size 12.
    ASSERT_TRUE(makeIso(image, dir.path() / "sizes", {{"DUMMY.BIN", "x"}, {"LINKBGM.BIN", "twelve bytes"}}));
    int status = 0;
    // stderr is discarded, so the capture holds only the rows written to stdout.
    const std::string rows = commandOutput(tool + " identify " + shellQuote(image.string()) + " 2>/dev/null", &status);
    EXPECT_EQ(status, 1);
    const std::string expansionRows = "# rows of the release table of \"Verdmoor Ascent (PAL)\" (folder game/verdax) for " +
                                      image.string() + "\n# not on this image: LINKBGM.IDX ";
    // rfind at position 0 succeeds only as a prefix match: the output must open with the
    // expansion's header and the list of its rows this image lacks.
    EXPECT_EQ(rows.rfind(expansionRows, 0), 0u) << rows;
    // Row lines carry this image's own sizes and digests, for example "DUMMY.BIN 1" and
    // "LINKBGM.BIN 12", and the base disc's block follows them.
    EXPECT_NE(rows.find("\ncolumns path:string size:u64 sha256:string\nDUMMY.BIN 1 " + sha256sumOf("x") +
                        "\nLINKBGM.BIN 12 " + sha256sumOf("twelve bytes") + "\n# rows of the release table of \"Verdmoor (PAL"),
              std::string::npos)
        << rows;
}

TEST_F(DiscPrograms, Sha256PrintsWhatSha256sumPrints) {
    const std::string files = shellQuote(expansion().string()) + " " + shellQuote(base().string());
    // The output must match sha256sum's byte for byte for both images at once.
    EXPECT_EQ(commandOutput(tool + " sha256 " + files), commandOutput("sha256sum " + files));
}

// With installOnly and both images given, the plan holds only the check and copy steps.
TEST_F(DiscPrograms, InstallOnlyRunChecksCopiesAndMarksBothDiscs) {
    SetupOptions options;
    options.layout.root = dir.path() / "release";
    options.dataDir = dir.path() / "data";
    options.iso = expansion();
    options.baseIso = base();
    options.discs = supportedDiscs;
    options.installOnly = true;
    SetupRun run(options, defaultSetupSteps());
    run.start();
    ASSERT_TRUE(run.wait()) << run.status().error;
    const SetupStatus status = run.status();
    EXPECT_EQ(status.plan, (std::vector<Step>{Step::Check, Step::Copy}));
    for (const DiscSpec& disc : supportedDiscs) {
        // Each supported disc must read as Installed and every file in its folder must carry the
        // table's digest.
        EXPECT_EQ(installState(DataFolder{options.dataDir}.games(), disc), InstallState::Installed) << disc.title;
        for (const DiscFile& row : discFiles(disc))
            EXPECT_EQ(sha256File(discFolder(DataFolder{options.dataDir}.games(), disc) / row.path), row.sha256)
                << row.path;
    }
    // Log lines are matched whole, not as substrings.
    const auto logged = [&](const std::string& line) {
        return std::find(status.log.begin(), status.log.end(), line) != status.log.end();
    };
    EXPECT_TRUE(logged("verdax.iso: Verdmoor Ascent (PAL)"));
    EXPECT_TRUE(logged("copied Verdmoor (PAL, for Carryover) to game/verd"));
}

TEST_F(DiscPrograms, RunRefusesTheOtherDiscInTheExpansionsPlace) {
    SetupOptions options;
    options.layout.root = dir.path() / "release";
    options.dataDir = dir.path() / "data";
    // The base image is given where the expansion is expected, and no base image is given at all.
    options.iso = base();
    options.discs = supportedDiscs;
    options.installOnly = true;
    SetupRun run(options, defaultSetupSteps());
    run.start();
    EXPECT_FALSE(run.wait());
    EXPECT_EQ(run.status().error,
              "Check the disc: verd.iso is not Verdmoor Ascent (PAL): this disc image is not a supported disc (wrong "
              "game, region or a damaged image):\n- not Verdmoor Ascent (PAL): DUMMY.BIN is missing");
    // The refused disc leaves no marker behind.
    EXPECT_FALSE(fs::exists(markerPath(DataFolder{options.dataDir}.games(), supportedDiscs[0])));
}

// A console run on a development release: the disc is checked and copied into the release folder
// before the later steps start. (The console polls four times a second, so the check and the copy of
// a disc this small may finish between two polls and never show their own step lines.)
TEST_F(DiscPrograms, ConsoleRunChecksAndCopiesTheDisc) {
    const fs::path release = dir.path() / "release";
    // Stub release files whose build and tool both fail; only the step line and the disc install
    // are checked, so how the later steps end does not matter.
    writeFile(release / "app/CMakeLists.txt", "message(FATAL_ERROR \"placeholder\")\n");
    fs::create_directories(release / "recomp");
    writeFile(release / "tools/kel_vane", "#!/bin/sh\nexit 1\n");
    const std::string output =
        commandOutput(shellQuote((fs::path(VERDAX_BUILD_DIR) / "verdax_setup").string()) + " --no-window --iso " +
                      shellQuote(expansion().string()) + " --root " + shellQuote(release.string()) + " 2>&1");
    EXPECT_NE(output.find("[3/5] Translate the game code\n"), std::string::npos) << output;
    // Run with --root and no separate data folder, the disc is found installed under the release
    // folder itself.
    EXPECT_EQ(installState(DataFolder{release}.games(), supportedDiscs[0]), InstallState::Installed) << output;
}

}  // namespace
}  // namespace verdax::setup
