/*
 * Checks reading the first line of a file and a whole file, including how each reports a file that
 * is empty, missing or a folder.
 */
#include <gtest/gtest.h>

#include "fileio/read_file.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;
using namespace verdax;

namespace {

class ReadFile : public verdax::testing::ScratchFolder {};

// An empty first line still counts as read, while an empty file fails; each failure here leaves
// the line empty rather than stale.
TEST_F(ReadFile, FirstLineWithoutItsLineEnd) {
    struct Case {
        const char* content;
        bool read;
        const char* line;
    } cases[] = {
        {"demo-7\n", true, "demo-7"},
        {"demo-7\r\nsecond\n", true, "demo-7"},
        {"demo-7", true, "demo-7"},
        {"\nsecond\n", true, ""},
        {"", false, ""},
        {"a\rb\n", true, "a\rb"},  // only the CR of a line end goes
    };
    for (const Case& c : cases) {
        write(root() / "file", c.content);
        std::string line = "stale";
        EXPECT_EQ(readFirstLine(root() / "file", line), c.read) << c.content;
        EXPECT_EQ(line, c.line) << c.content;
    }
    std::string line = "stale";
    EXPECT_FALSE(readFirstLine(root() / "missing", line));
    EXPECT_FALSE(readFirstLine(root(), line));
    EXPECT_EQ(line, "");
}

// The opened flag separates a missing file (false) from a folder that opens but cannot be read
// (true); NUL and CR bytes come back unchanged.
TEST_F(ReadFile, WholeFileTellsAFileThatCannotBeOpenedFromOneThatCannotBeRead) {
    const std::string bytes("a\0b\r\nc", 6);
    write(root() / "file", bytes);
    std::string content;
    bool opened = false;
    EXPECT_TRUE(readWholeFile(root() / "file", content, &opened));
    EXPECT_TRUE(opened);
    EXPECT_EQ(content, bytes);

    EXPECT_FALSE(readWholeFile(root() / "missing", content, &opened));
    EXPECT_FALSE(opened);
    EXPECT_FALSE(readWholeFile(root(), content, &opened));
    EXPECT_TRUE(opened);
}

}  // namespace
