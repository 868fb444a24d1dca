// The committed MIPS binaries are what their sources build to: where Debian's MIPS cross tools are installed, the
// demo game and the translation fixture are rebuilt into a temporary folder and compared byte for byte, and the
// main executable's ELF headers are read back by binutils.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "tests/support/test_files.h"

namespace verdax::demo::test {
namespace {

namespace fs = std::filesystem;
using verdax::testing::readFile;
using verdax::testing::TempFolder;

const fs::path kSource = VERDAX_SOURCE_DIR;

bool crossToolsPresent() {
    return std::system(
               "command -v mipsel-linux-gnu-gcc >/dev/null 2>&1 && command -v mipsel-linux-gnu-ld >/dev/null 2>&1") ==
        0;
}

std::string capture(const std::string& command, int& status) {
    status = -1;
    return verdax::testing::commandOutput(command + " 2>&1", &status);
}

// Every file below `built` has its twin below `committed`, and the other way round, with the same bytes.
void expectSameTree(const fs::path& built, const fs::path& committed) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(built))
        if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), built).string());
    for (const auto& entry : fs::recursive_directory_iterator(committed))
        if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), committed).string());
    EXPECT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(built / name)) << "not built";
        ASSERT_TRUE(fs::exists(committed / name)) << "not committed";
        EXPECT_TRUE(readFile(built / name) == readFile(committed / name)) << "differs from the committed file";
    }
}

TEST(DemoGameBuild, SourcesBuildToTheCommittedFiles) {
    if (!crossToolsPresent()) GTEST_SKIP() << "the MIPS cross compiler is not installed";
    TempFolder out;
    int status = -1;
    const std::string log = capture((kSource / "demo/game/build.sh").string() + " " + out.path().string(), status);
    ASSERT_EQ(status, 0) << log;
    expectSameTree(out.path() / "game/bin", kSource / "demo/game/bin");
    expectSameTree(out.path() / "recomp", kSource / "demo/recomp");
}

TEST(DemoGameBuild, FixtureAssemblesToTheCommittedFiles) {
    if (!crossToolsPresent()) GTEST_SKIP() << "the MIPS cross tools are not installed";
    TempFolder out;
    int status = -1;
    const std::string log =
        capture((kSource / "tests/recomp/fixtures/build.sh").string() + " " + out.path().string(), status);
    ASSERT_EQ(status, 0) << log;
    for (const char* name : {"edges.bin", "edges.csv", "edges.toml"})
        EXPECT_TRUE(readFile(out.path() / name) == readFile(kSource / "tests/recomp/fixtures" / name)) << name;
}

// binutils reads the main executable as the ELF file it claims to be: entry _start, one segment with the image at
// file offset 0x80 loaded at 0x00100000.
TEST(DemoGameBuild, MainExecutableIsAnElfFileBinutilsReads) {
    if (std::system("command -v mipsel-linux-gnu-readelf >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "binutils for MIPS are not installed";
    int status = -1;
    const std::string headers =
        capture("mipsel-linux-gnu-readelf -h -l " + (kSource / "demo/game/bin/SLES_000.01").string(), status);
    ASSERT_EQ(status, 0) << headers;
    const std::string map = readFile(kSource / "demo/recomp/verdax/ghidra_functions.code.csv");
    const size_t start = map.find("\n_start,0x");
    ASSERT_NE(start, std::string::npos);
    std::string entry = map.substr(start + 10, 8);
    while (entry.size() > 1 && entry[0] == '0') entry.erase(0, 1);
    for (char& c : entry) c = static_cast<char>(std::tolower(c));
    EXPECT_NE(headers.find("Entry point address:               0x" + entry), std::string::npos) << headers;
    EXPECT_NE(headers.find("MIPS R3000"), std::string::npos) << headers;
    EXPECT_NE(headers.find("LOAD           0x000080 0x00100000 0x00100000"), std::string::npos) << headers;
    EXPECT_NE(headers.find("Number of program headers:         1"), std::string::npos) << headers;
}

}  // namespace
}  // namespace verdax::demo::test
