/*
 * Unit tests of the disc layer on small images built by TestDisc: matching an image against disc
 * tables, file digests compared with sha256sum, extraction into a folder through ".part"
 * temporaries, and the install marker with the install states it implies. The Extract fixture
 * builds an image from sampleFiles and opens it before each test; tests then edit the table rows
 * or the destination folder to force a given outcome. ExtractEnding runs one test body across four
 * ways a copy of LINKDATA.BIN can end, checking that no part file and no extra thread remains.
 * InstallStateCase and Marker cover reading and writing the marker file beside the disc folder.
 */
#include "setup/disc/disc.h"

#include <gtest/gtest.h>

#include "tests/disc/disc_fixture.h"

namespace verdax::setup {
namespace {

using namespace verdax::testing;

// One mebibyte, 1 << 20 = 1048576 bytes.
constexpr std::size_t MiB = 1 << 20;

// Table order matters: the empty DUMMY.BIN comes first and yields no chunk, LINKDATA.BIN is 2 MiB
// + 5, SDHD.IRX is exactly one 2048-byte sector, and SYSTEM.CNF (30 bytes) comes last, so the
// final progress callback names it.
std::vector<std::pair<std::string, std::string>> sampleFiles() {
    return {
        {"DUMMY.BIN", ""},
        {"LINKDATA.BIN", patternBytes(2 * MiB + 5, 11)},
        {"MODULES/LIBSD.IRX", patternBytes(3000, 12)},
        {"MODULES/SDHD.IRX", patternBytes(2048, 13)},
        {"SYSTEM.CNF", "BOOT2 = cdrom0:\\SLES_000.01;1\n"},
    };
}

TEST(IdentifyDisc, NamesTheFirstFailingRowOfEachRecord) {
    TempFolder dir;
    TestDisc disc(dir.path(), sampleFiles(), "Disc A", "a");
    ASSERT_FALSE(disc.rows.empty());
    IsoImage image;
    std::string error;
    ASSERT_TRUE(image.open(disc.image, error)) << error;

    // On a match identifyDisc returns a pointer into the given span, here the only spec.
    EXPECT_EQ(identifyDisc(image, std::span(&disc.spec, 1), error), &disc.spec);

    // Other tables against the same image: a missing first row, a wrong size, and a record without rows.
    const DiscFile missing[] = {{"DUMMY.BIN", 0, ""}, {"NOT_THERE.BIN", 1, ""}, {"ALSO_NOT.BIN", 1, ""}};
    const DiscFile resized[] = {{"SYSTEM.CNF", 1, ""}};
    const DiscSpec specs[] = {{"Disc M", "m", missing, 3}, {"Disc R", "r", resized, 1}, {"Disc E", "e", nullptr, 0}};

    error.clear();
    // A span of 2 leaves Disc E out; the error names each failing record on its own line, in span
    // order.
    EXPECT_EQ(identifyDisc(image, std::span(specs, 2), error), nullptr);
    EXPECT_EQ(error,
              "this disc image is not a supported disc (wrong game, region or a damaged image):\n"
              "- not Disc M: NOT_THERE.BIN is missing\n"
              "- not Disc R: SYSTEM.CNF has another size");
    // A record with no rows has nothing that can fail, so with it included the third spec matches.
    EXPECT_EQ(identifyDisc(image, std::span(specs, 3), error), &specs[2]);
}

TEST(Sha256File, AgreesWithSha256sum) {
    TempFolder dir;
    // Sizes 0, 3, exactly one MiB and one MiB plus 7, each filled with a pattern seeded by its own
    // size.
    for (std::size_t size : {std::size_t(0), std::size_t(3), MiB, MiB + 7}) {
        const fs::path file = dir.path() / ("f" + std::to_string(size));
        writeFile(file, patternBytes(size, std::uint32_t(size)));
        const std::string sum = commandOutput("sha256sum " + shellQuote(file.string()));
        // The first 64 characters of sha256sum's line are the hex digest; the file name follows.
        EXPECT_EQ(sha256File(file), sum.substr(0, 64)) << size;
    }
    // A missing file and a directory both give an empty string instead of a digest.
    EXPECT_EQ(sha256File(dir.path() / "missing"), "");
    EXPECT_EQ(sha256File(dir.path()), "");
}

class Extract : public ::testing::Test {
protected:
    void SetUp() override {
        // TestDisc leaves rows empty when makeIso fails, so this catches a broken image before any
        // test uses it.
        ASSERT_FALSE(disc.rows.empty());
        std::string error;
        ASSERT_TRUE(image.open(disc.image, error)) << error;
    }

    bool extract(std::string& error, const ExtractCallback& callback = nullptr) {
        return extractDisc(image, disc.spec, destination, callback, error);
    }

    // Every file must sit under its final name with the exact bytes, and no ".part" may remain
    // beside it.
    void expectInstalledExactly() {
        for (const auto& [path, bytes] : disc.content) {
            EXPECT_EQ(readFile(destination / path), bytes) << path;
            EXPECT_FALSE(fs::exists(destination / (path + ".part"))) << path;
        }
    }

    TempFolder dir;
    // Members are initialised in declaration order, so dir exists before disc and destination use
    // its path.
    TestDisc disc{dir.path(), sampleFiles()};
    IsoImage image;
    fs::path destination = dir.path() / "game" / "test";
};

TEST_F(Extract, CopiesEveryFileAndReportsGrowingProgress) {
    std::vector<ExtractProgress> seen;
    std::string error;
    ASSERT_TRUE(extract(error, [&](const ExtractProgress& p) {
        seen.push_back(p);
        return true;
    })) << error;
    expectInstalledExactly();
    ASSERT_FALSE(seen.empty());
    std::uint64_t total = 0;
    // 0 + (2 MiB + 5) + 3000 + 2048 + 30 = 2102235 bytes.
    for (const auto& row : disc.rows) total += row.size;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].totalBytes, total);
        if (i) {
            // Progress may repeat a value but never go back.
            EXPECT_GE(seen[i].doneBytes, seen[i - 1].doneBytes);
        }
    }
    EXPECT_EQ(seen.back().doneBytes, total);
    EXPECT_EQ(seen.back().file, "SYSTEM.CNF");
}

TEST_F(Extract, SecondRunCopiesNothingAndCallsBackOncePerFile) {
    std::string error;
    ASSERT_TRUE(extract(error)) << error;
    std::map<std::string, fs::file_time_type> times;
    for (const auto& [path, bytes] : disc.content) {
        // Backdating by an hour makes any rewrite by the second run show up as a changed time.
        fs::last_write_time(destination / path, fs::file_time_type::clock::now() - std::chrono::hours(1));
        times[path] = fs::last_write_time(destination / path);
    }
    std::vector<ExtractProgress> seen;
    ASSERT_TRUE(extract(error, [&](const ExtractProgress& p) {
        seen.push_back(p);
        return true;
    })) << error;
    // Files already in place are not copied, yet each row still gets exactly one callback, in
    // table order.
    ASSERT_EQ(seen.size(), disc.rows.size());
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].file, disc.rows[i].path);
    EXPECT_EQ(seen.back().doneBytes, seen.back().totalBytes);
    for (const auto& [path, time] : times) EXPECT_EQ(fs::last_write_time(destination / path), time) << path;
}

TEST_F(Extract, ReplacesAChangedFileAndOverwritesAStalePart) {
    std::string error;
    ASSERT_TRUE(extract(error)) << error;
    std::string changed = disc.content["LINKDATA.BIN"];
    // One bit flipped past the first MiB leaves the size unchanged, so only the digest can reveal
    // the change.
    changed[MiB + 3] ^= 0x40;
    writeFile(destination / "LINKDATA.BIN", changed);
    // A stale part longer than the real file must be replaced whole, not partly overwritten with
    // old bytes left at its end.
    writeFile(destination / "MODULES/SDHD.IRX.part",
              "left over from an interrupted run, longer than the file itself " + std::string(5000, 'x'));
    // With the final file gone, SDHD.IRX must be copied again through its stale part.
    fs::remove(destination / "MODULES/SDHD.IRX");
    ASSERT_TRUE(extract(error)) << error;
    expectInstalledExactly();
}

TEST_F(Extract, CancelOnTheFirstChunkDeletesThePart) {
    std::string error;
    // The callback refuses every chunk.
    EXPECT_FALSE(extract(error, [](const ExtractProgress&) { return false; }));
    EXPECT_EQ(error, "cancelled");
    // The first row is empty and yields no chunk; the second is cancelled on its first one.
    EXPECT_TRUE(fs::exists(destination / "DUMMY.BIN"));
    EXPECT_FALSE(fs::exists(destination / "LINKDATA.BIN"));
    EXPECT_FALSE(fs::exists(destination / "LINKDATA.BIN.part"));
}

std::size_t threadCount() {
    std::size_t count = 0;
    // Linux lists one entry per thread of the process under /proc/self/task.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// Ways a copy of LINKDATA.BIN (three chunks) ends while the digest of the chunks already written may
// still be computed beside the copy.
struct EndingCase {
    // Also used as the test's name suffix through the name generator of INSTANTIATE_TEST_SUITE_P.
    const char* name;
    std::string error;  // empty: the extraction succeeds
};
// A failing case is named by its name rather than printed as bytes.
void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }

class ExtractEnding : public Extract, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(ExtractEnding, LeavesNoPartAndNoThread) {
    const std::string name = GetParam().name;
    const fs::path part = destination / "LINKDATA.BIN.part";
    // Sixty-four '0' characters form a well-shaped hex digest the copied bytes cannot have; rows
    // keep a pointer to it, so the string must outlive the extraction.
    std::string wrong(64, '0');
    if (name == "wrong_checksum") disc.rows[1].sha256 = wrong.c_str();
    if (name == "write_fails") {
        // Every write through the temporary name reaches a device that is always full.
        fs::create_directories(destination);
        // /dev/full fails every write as if the disk were full; the check further down uses
        // symlink_status, so even the link itself must be gone afterwards.
        fs::create_symlink("/dev/full", part);
    }
    bool answeredNo = false;
    int callsAfterNo = 0;
    const std::size_t threadsBefore = threadCount();
    std::string error;
    const bool ok = extract(error, [&](const ExtractProgress& p) {
        if (answeredNo) ++callsAfterNo;
        // DUMMY.BIN adds no bytes, so doneBytes here is LINKDATA.BIN's own progress; the cancel
        // comes on the first callback at or past one MiB, and answeredNo stays set only if that
        // answer was no.
        answeredNo = name == "cancelled_mid_file" && p.file == "LINKDATA.BIN" && p.doneBytes >= MiB;
        return !answeredNo;
    });

    // Any helper thread started for the copy must be joined before extractDisc returns, whatever
    // the ending.
    EXPECT_EQ(threadCount(), threadsBefore);
    EXPECT_EQ(callsAfterNo, 0);
    // Every ending, success included, must leave no part file or link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(part)));
    if (GetParam().error.empty()) {
        EXPECT_TRUE(ok) << error;
        expectInstalledExactly();
        return;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(error,
              GetParam().error == "disk full" ? "cannot write " + part.string() + " (disk full?)" : GetParam().error);
    EXPECT_FALSE(fs::exists(destination / "LINKDATA.BIN"));
    // DUMMY.BIN, copied before LINKDATA.BIN, is kept even when the later file fails.
    EXPECT_TRUE(fs::exists(destination / "DUMMY.BIN"));
}

INSTANTIATE_TEST_SUITE_P(
    Endings, ExtractEnding,
    ::testing::Values(EndingCase{"completes", ""}, EndingCase{"cancelled_mid_file", "cancelled"},
                      EndingCase{"write_fails", "disk full"},
                      EndingCase{"wrong_checksum",
                                 "LINKDATA.BIN has the wrong checksum: the disc image is damaged or modified"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Extract, RefusesBytesWithAnotherDigest) {
    std::string wrong(64, '0');
    // Row 2 is LIBSD.IRX; rows 0 and 1 before it must stay installed, and `wrong` must outlive the
    // call since the row keeps its pointer.
    disc.rows[2].sha256 = wrong.c_str();
    std::string error;
    EXPECT_FALSE(extract(error));
    EXPECT_EQ(error, "MODULES/LIBSD.IRX has the wrong checksum: the disc image is damaged or modified");
    EXPECT_FALSE(fs::exists(destination / "MODULES/LIBSD.IRX"));
    EXPECT_FALSE(fs::exists(destination / "MODULES/LIBSD.IRX.part"));
    EXPECT_EQ(readFile(destination / "LINKDATA.BIN"), disc.content["LINKDATA.BIN"]);
}

TEST_F(Extract, RefusesARowTheImageLacksOrHoldsWithAnotherSize) {
    // Row 1 is renamed to a path the image lacks and row 3 grows to 2049 bytes; both give the same
    // "missing" message, and the saved row is restored so the second case sees an intact table.
    for (int row : {1, 3}) {
        const DiscFile saved = disc.rows[row];
        if (row == 1)
            disc.rows[row].path = "LINKMOV.BIN";
        else
            disc.rows[row].size += 1;
        std::string error;
        EXPECT_FALSE(extract(error));
        EXPECT_EQ(error, std::string(disc.rows[row].path) + " is missing from the disc image");
        disc.rows[row] = saved;
    }
}

TEST_F(Extract, NamesTheTemporaryFileItCannotCreate) {
    // A regular file where a folder must be created makes the first part file, for DUMMY.BIN,
    // impossible to create.
    writeFile(dir.path() / "blocker", "a file where the destination folder should be");
    destination = dir.path() / "blocker" / "test";
    std::string error;
    EXPECT_FALSE(extract(error));
    EXPECT_EQ(error, "cannot write " + (destination / "DUMMY.BIN.part").string());
}

TEST(FirstProblem, ReportsTheFirstMissingOrResizedRowInTableOrder) {
    TempFolder dir;
    // Checked in table order against files on disk; C.BIN expects zero bytes.
    const DiscFile rows[] = {{"A.BIN", 3, ""}, {"SUB/B.BIN", 2, ""}, {"C.BIN", 0, ""}};
    writeFile(dir.path() / "A.BIN", "abc");
    writeFile(dir.path() / "SUB/B.BIN", "bb");
    EXPECT_EQ(firstProblem(dir.path(), rows), "C.BIN is missing");
    writeFile(dir.path() / "C.BIN", "");
    EXPECT_EQ(firstProblem(dir.path(), rows), "");
    writeFile(dir.path() / "SUB/B.BIN", "bbb");
    // SUB/B.BIN grows to 3 bytes against the table's 2.
    EXPECT_EQ(firstProblem(dir.path(), rows), "SUB/B.BIN has another size");
    fs::remove(dir.path() / "A.BIN");
    // A directory under a row's name counts as missing, and A.BIN is reported ahead of the resized
    // SUB/B.BIN because it comes first in the table.
    fs::create_directory(dir.path() / "A.BIN");
    EXPECT_EQ(firstProblem(dir.path(), rows), "A.BIN is missing");
}

TEST(DiscPaths, FolderAndMarkerSitSideBySide) {
    const DiscSpec spec{"T", "verdax", nullptr, 0};
    EXPECT_EQ(discFolder("/data/game", spec), fs::path("/data/game/verdax"));
    EXPECT_EQ(markerPath("/data/game", spec), fs::path("/data/game/verdax.verified"));
}

struct MarkerCase {
    const char* name;
    // The text written to the marker file.
    std::string marker;  // empty: no marker file
    // When set, SDHD.IRX is never written, so the disc folder is incomplete.
    bool removeSdhd;
    InstallState state;
    std::string problem;
};
void PrintTo(const MarkerCase& c, std::ostream* out) { *out << c.name; }

class InstallStateCase : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(InstallStateCase, ReadsTheMarkerAndTheFileSizes) {
    const MarkerCase& c = GetParam();
    TempFolder dir;
    const DiscFile rows[] = {{"MODULES/LIBSD.IRX", 3, ""}, {"MODULES/SDHD.IRX", 2, ""}};
    const DiscSpec spec{"Verdmoor Ascent (PAL)", "verdax", rows, 2};
    writeFile(dir.path() / "game/verdax/MODULES/LIBSD.IRX", "abc");
    if (!c.removeSdhd) writeFile(dir.path() / "game/verdax/MODULES/SDHD.IRX", "sd");
    if (!c.marker.empty()) writeFile(dir.path() / "game/verdax.verified", c.marker);
    // The sentinel shows whether installState wrote a problem; only the Damaged case replaces it.
    std::string problem = "untouched";
    EXPECT_EQ(installState(dir.path() / "game", spec, &problem), c.state);
    EXPECT_EQ(problem, c.problem);
    // The overload without a problem pointer must give the same state.
    EXPECT_EQ(installState(dir.path() / "game", spec), c.state);
}

INSTANTIATE_TEST_SUITE_P(
    Markers, InstallStateCase,
    ::testing::Values(MarkerCase{"lf", "verdax install 1\nVerdmoor Ascent (PAL)\n2 files\n", false,
                                 InstallState::Installed, "untouched"},
                      MarkerCase{"crlf", "verdax install 1\r\nVerdmoor Ascent (PAL)\r\n2 files\r\n", false,
                                 InstallState::Installed, "untouched"},
                      MarkerCase{"no_marker", "", false, InstallState::Absent, "untouched"},
                      MarkerCase{"other_version", "verdax install 2\nVerdmoor Ascent (PAL)\n2 files\n", false,
                                 InstallState::Absent, "untouched"},
                      MarkerCase{"other_case", "Verdax install 1\nVerdmoor Ascent (PAL)\n2 files\n", false,
                                 InstallState::Absent, "untouched"},
                      MarkerCase{"other_disc", "verdax install 1\nVerdmoor (PAL, for Carryover)\n27 files\n", false,
                                 InstallState::Absent, "untouched"},
                      MarkerCase{"header_only", "verdax install 1\n", false, InstallState::Absent, "untouched"},
                      MarkerCase{"file_missing", "verdax install 1\nVerdmoor Ascent (PAL)\n2 files\n", true,
                                 InstallState::Damaged, "MODULES/SDHD.IRX is missing"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace verdax::setup

namespace verdax::setup {
namespace {

using namespace verdax::testing;

class Marker : public ::testing::Test {
protected:
    // Both files are written at the exact sizes of the rows below, so the install is complete.
    void SetUp() override {
        writeFile(dir.path() / "game/verdax/MODULES/LIBSD.IRX", "abc");
        writeFile(dir.path() / "game/verdax/MODULES/SDHD.IRX", "sd");
    }
    TempFolder dir;
    // Declared before spec, so the array is initialised before spec stores a pointer to it.
    const DiscFile rows[2] = {{"MODULES/LIBSD.IRX", 3, ""}, {"MODULES/SDHD.IRX", 2, ""}};
    const DiscSpec spec{"Verdmoor Ascent (PAL)", "verdax", rows, 2};
};

TEST_F(Marker, WritesThreeLinesThatReadBackAsInstalled) {
    std::string error;
    ASSERT_TRUE(writeInstallMarker(dir.path() / "game", spec, error)) << error;
    EXPECT_EQ(readFile(dir.path() / "game/verdax.verified"), "verdax install 1\nVerdmoor Ascent (PAL)\n2 files\n");
    EXPECT_EQ(installState(dir.path() / "game", spec), InstallState::Installed);
    std::size_t entries = 0;
    // Counts the disc folder and the marker; a leftover temporary would raise the count above 2.
    for (const auto& entry : fs::directory_iterator(dir.path() / "game")) entries += entry.exists();
    EXPECT_EQ(entries, 2u) << "no temporary file stays beside the marker";
}

TEST_F(Marker, RefusesToMarkAnIncompleteInstall) {
    fs::remove(dir.path() / "game/verdax/MODULES/SDHD.IRX");
    std::string error;
    EXPECT_FALSE(writeInstallMarker(dir.path() / "game", spec, error));
    EXPECT_EQ(error, "cannot mark Verdmoor Ascent (PAL) as installed: MODULES/SDHD.IRX is missing");
    EXPECT_FALSE(fs::exists(dir.path() / "game/verdax.verified"));
}

TEST_F(Marker, NamesTheMarkerItCannotWrite) {
    // A non-empty directory holds the marker's name, so the marker cannot be put in its place.
    fs::create_directories(dir.path() / "game/verdax.verified/blocking");
    std::string error;
    EXPECT_FALSE(writeInstallMarker(dir.path() / "game", spec, error));
    EXPECT_EQ(error, "cannot write " + (dir.path() / "game/verdax.verified").string());
}

}  // namespace
}  // namespace verdax::setup
