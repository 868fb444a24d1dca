#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fileio/read_file.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;
using namespace verdax;

namespace {

class ReadWholeFile : public verdax::testing::ScratchFolder {};

// Only a regular file of sensible size is read: a folder, a device or a pipe given where a file is
// expected fails as an unreadable file, without an exception, without waiting and without filling
// the memory.
TEST_F(ReadWholeFile, RefusesWhatIsNotASmallRegularFile) {
    ASSERT_EQ(::mkfifo((root() / "pipe").c_str(), 0600), 0);
    write(root() / "huge", "");
    fs::resize_file(root() / "huge", kWholeFileLimit + 1);  // sparse: costs no disk
    write(root() / "largest", "");
    fs::resize_file(root() / "largest", kWholeFileLimit);
    struct Case {
        fs::path path;
        bool read;
    } cases[] = {
        {root(), false}, {"/dev/zero", false}, {root() / "pipe", false}, {root() / "huge", false},
        {root() / "largest", true},
    };
    for (const Case& c : cases) {
        for (bool bytes : {false, true}) {
            std::string text = "stale";
            std::vector<std::uint8_t> vector(3);
            bool opened = false;
            const bool read =
                bytes ? readWholeFile(c.path, vector, &opened) : readWholeFile(c.path, text, &opened);
            EXPECT_EQ(read, c.read) << c.path;
            EXPECT_TRUE(opened) << c.path;
            if (!read) {
                EXPECT_TRUE(bytes ? vector.empty() : text.empty()) << c.path;
            }
        }
    }
}

}  // namespace
