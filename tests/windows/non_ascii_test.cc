// Paths and arguments with "é", "日本", a space and a double quote: through the UTF-8 conversions, the file
// functions, a folder mirror, and the command line of the setup program itself.
#include <gtest/gtest.h>

#include <string>

#include "setup/files/atomic_write.h"
#include "setup/files/file_digest.h"
#include "fileio/read_file.h"
#include "setup/files/sync_directory.h"
#include "setup/files/utf8_path.h"
#include "tests/support/test_files.h"
#include "tests/windows/windows_child.h"

namespace verdax::setup {
namespace {

namespace fs = std::filesystem;

// Holds é, a space and two CJK characters as UTF-8 bytes, which the tests compare against wide
// literals of the same characters.
const std::string kFolder = "é 日本";  // UTF-8 (the source file is UTF-8)

TEST(NonAscii, ConversionsKeepEveryCharacter) {
    // The conversions run in both directions, including backslashes and a double quote. slashText
    // turns each backslash into a forward slash.
    EXPECT_EQ(fromUtf8(kFolder).wstring(), L"\u00e9 \u65e5\u672c");
    EXPECT_EQ(utf8(fs::path(L"\u00e9 \u65e5\u672c")), kFolder);
    EXPECT_EQ(utf8(fromUtf8("C:\\a \"b\"\\" + kFolder)), "C:\\a \"b\"\\" + kFolder);
    EXPECT_EQ(slashText(fromUtf8("C:\\" + kFolder + "\\x.txt")), "C:/" + kFolder + "/x.txt");
}

TEST(NonAscii, FilesInANonAsciiFolder) {
    const testing::TempFolder temp;
    const fs::path folder = temp / fromUtf8(kFolder);
    const fs::path file = folder / fromUtf8("récord 日本.txt");
    std::string error;
    ASSERT_TRUE(atomicWrite(file, "abc\nsecond\n", error)) << error;
    // The path is built only from wide literals, so this confirms the file landed under the
    // intended name without relying on fromUtf8.
    EXPECT_TRUE(fs::exists(temp.path() / fs::path(L"\u00e9 \u65e5\u672c") / fs::path(L"r\u00e9cord \u65e5\u672c.txt")));
    std::string content, line;
    EXPECT_TRUE(readWholeFile(file, content));
    EXPECT_EQ(content, "abc\nsecond\n");
    // readFirstLine gives the first line without its "\n".
    EXPECT_TRUE(readFirstLine(file, line));
    EXPECT_EQ(line, "abc");
    ASSERT_TRUE(atomicWrite(file, "abc", error)) << error;
    // The file was rewritten to the three bytes "abc" just above, and the expected value is the
    // digest of exactly those bytes.
    EXPECT_EQ(fileDigest(file, error), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad") << error;

    const fs::path missing = folder / fromUtf8("fehlt ü.bin");
    // A missing file yields an empty digest, and error names the path with forward slashes.
    EXPECT_EQ(fileDigest(missing, error), "");
    EXPECT_EQ(error, "cannot read " + slashText(missing));
}

TEST(NonAscii, MirrorBetweenNonAsciiFolders) {
    const testing::TempFolder temp;
    const fs::path source = temp / fromUtf8("quelle " + kFolder);
    const fs::path target = temp / fromUtf8("ziel " + kFolder);
    testing::writeFile(source / fromUtf8("日本/é.txt"), "one");
    testing::writeFile(source / fromUtf8("a b.txt"), "two");
    std::string error;
    // The first sync must copy both a file in a nested non-ASCII folder and a file whose name has
    // a space.
    ASSERT_TRUE(syncDirectory(source, target, error, true, {})) << error;
    EXPECT_EQ(testing::readFile(target / fromUtf8("日本/é.txt")), "one");
    EXPECT_EQ(testing::readFile(target / fromUtf8("a b.txt")), "two");
    fs::remove(source / fromUtf8("a b.txt"));
    // After a source file is removed, a second sync must delete it from the target, so the mirror
    // drops extras and does not only add.
    ASSERT_TRUE(syncDirectory(source, target, error, true, {})) << error;
    EXPECT_FALSE(fs::exists(target / fromUtf8("a b.txt")));
}

// The setup program's arguments arrive whole: a release folder with "é", "日本" and a space, and a disc image
// path with a double quote, each named unchanged in what the program prints.
TEST(NonAscii, SetupProgramArguments) {
    const testing::TempFolder temp;
    const fs::path root = temp / fromUtf8("release " + kFolder);
    // Only app/CMakeLists.txt and recomp exist and tools is missing, so the program stops at the
    // recompiler check with exit code 2 and names the path it expected.
    testing::writeFile(root / "app/CMakeLists.txt", "");
    fs::create_directories(root / "recomp");
    std::string error;
    const auto missingLayout = testing::runChild(testing::buildProgram("verdax_setup.exe"),
                                                 {"--no-window", "--root", utf8(root)}, temp / "out1.txt");
    EXPECT_EQ(missingLayout.exitCode, 2);
    EXPECT_EQ(missingLayout.output,
              "verdax_setup: the recompiler is missing (" + utf8(root / "tools" / "kel_vane.exe") + ")\n");

    // With the recompiler and the llvm-mingw folder present, the run gets as far as the disc
    // check. It fails there with exit code 1 because the image does not exist.
    testing::writeFile(root / "tools/kel_vane.exe", "");
    fs::create_directories(root / "tools/llvm-mingw");
    // The image name ends in a backslash followed by a double quote, so commandLineOf's quoting
    // must carry a quote right after a backslash through to the child unchanged.
    const std::string image = utf8(temp / fromUtf8("disc " + kFolder)) + "\\\"quoted\" .iso";
    const auto run = testing::runChild(testing::buildProgram("verdax_setup.exe"),
                                       {"--no-window", "--root", utf8(root), "--iso", image}, temp / "out2.txt");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("failed: Check the disc: the disc image " + image + " does not exist\n"),
              std::string::npos)
        << run.output;
    // The output must also name the setup log folder under the release root.
    EXPECT_NE(run.output.find("(logs: " + utf8(root / "logs" / "setup") + ")\n"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace verdax::setup
