/*
 * Checks the setup copy of the file readers: first-line reading, whole-file reading with its
 * opened flag, and whole-file reading refusing folders, devices, pipes and files over
 * kWholeFileLimit.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "setup/files/read_file.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;
using namespace verdax::setup;

namespace {

class ReadFile : public verdax::testing::ScratchFolder {};

// A file that is empty, missing or a folder makes readFirstLine fail and leaves the line empty,
// not stale.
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

// The opened flag tells a missing file (false) from a folder that opens but cannot be read (true);
// NUL and CR bytes are returned unchanged.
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

// Only a regular file of sensible size is read: a folder, a device or a pipe given where a file is
// expected fails as an unreadable file, without an exception, without waiting and without filling
// the memory.
TEST_F(ReadFile, WholeFileRefusesWhatIsNotASmallRegularFile) {
    ASSERT_EQ(::mkfifo((root() / "pipe").c_str(), 0600), 0);
    write(root() / "huge", "");
    fs::resize_file(root() / "huge", kWholeFileLimit + 1);  // sparse: costs no disk
    write(root() / "largest", "");
    fs::resize_file(root() / "largest", kWholeFileLimit);
    // The huge file is one byte over the limit while largest is exactly at it and is still read,
    // so the limit is inclusive; /dev/zero would yield bytes without end.
    struct Case {
        fs::path path;
        bool read;
    } cases[] = {
        {root(), false}, {"/dev/zero", false}, {root() / "pipe", false}, {root() / "huge", false},
        {root() / "largest", true},
    };
    for (const Case& c : cases) {
        // Both overloads, the string and the byte vector, must refuse the same paths.
        for (bool bytes : {false, true}) {
            std::string text = "stale";
            std::vector<std::uint8_t> vector(3);
            bool opened = false;
            const bool read =
                bytes ? readWholeFile(c.path, vector, &opened) : readWholeFile(c.path, text, &opened);
            EXPECT_EQ(read, c.read) << c.path;
            // Every path here opens, so opened is true even when the read is refused; the refusal
            // shows only in the result.
            EXPECT_TRUE(opened) << c.path;
            // A refused read empties the output even though it held stale text or three bytes
            // before.
            if (!read) {
                EXPECT_TRUE(bytes ? vector.empty() : text.empty()) << c.path;
            }
        }
    }
}

}  // namespace
