// verdax_tool iop-translate, run as a maintainer runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ioplift/iop_translate.h"
#include "tests/support/test_files.h"

namespace verdax::ioplift {
namespace {

namespace fs = std::filesystem;

// exitCode stays -1 unless the process exited normally; out and err are the captured stdout and
// stderr.
struct ToolRun {
    int exitCode = -1;
    std::string out, err;
};

// Reads the whole file in binary; a file that cannot be opened yields an empty string.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class IopTranslateTool : public ::testing::Test {
protected:
    // Writes the bytes into this test's temporary folder and returns the full path for the command
    // line.
    std::string write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    }

    // Runs verdax_tool through the shell with stdout and stderr redirected into files in the temp
    // folder, then reads both back. WEXITSTATUS gives the tool's own exit code, and a run ended by
    // a signal reports -1.
    ToolRun tool(const std::string& arguments) {
        const std::string command = std::string(VERDAX_BUILD_DIR) + "/verdax_tool " + arguments + " >" +
            (dir / "out").string() + " 2>" + (dir / "err").string();
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir / "out"), slurp(dir / "err")};
    }

    verdax::testing::TempFolder temp;
    // dir must stay declared after temp, because members initialise in declaration order and dir
    // reads temp.path().
    fs::path dir = temp.path();
};

TEST_F(IopTranslateTool, PrintsTheFileAndTheStatistics) {
    const std::vector<uint32_t> words = {0x03E00008, 0x24000003, 0x27A2FFF8, 0x0000000C, 0x14400001, 0};
    std::string bytes;
    // Each word is written low byte first, so the 6 words become a 24-byte little-endian file.
    for (uint32_t word : words)
        for (int b = 0; b < 4; ++b) bytes += static_cast<char>(word >> (8 * b));
    const std::string path = write("words.bin", bytes);

    const ToolRun run = tool("iop-translate DS2O_D 0x43C00 " + path);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // stdout must match translateModule on the same name, base and words byte for byte; the counts
    // go to stderr only.
    EXPECT_EQ(run.out, translateModule({"DS2O_D", 0x43C00, words}));
    EXPECT_EQ(run.err, "words=6 native=4 stubs=1\n");
}

// Every bad input must exit with 1, print one message line on stderr and nothing on stdout. The
// cases are a missing argument, a missing file, a directory, a 6-byte file, an unaligned base, a
// base that is not a number, and a base where 8 bytes would run past 2^32.
TEST_F(IopTranslateTool, RefusesBadInput) {
    const std::string odd = write("odd.bin", "\x01\x02\x03\x04\x05\x06");
    const std::string good = write("good.bin", std::string(8, '\0'));
    struct Case {
        std::string arguments, message;
    };
    const Case cases[] = {
        {"iop-translate X 0x10000", "usage: verdax_tool iop-translate NAME BASE WORDS.bin\n"},
        {"iop-translate X 0x10000 " + (dir / "missing.bin").string(),
         "cannot read " + (dir / "missing.bin").string() + "\n"},
        {"iop-translate X 0x10000 " + dir.string(), "cannot read " + dir.string() + "\n"},
        {"iop-translate X 0x10000 " + odd, odd + ": size 6 is not a multiple of 4\n"},
        {"iop-translate X 0x10002 " + good, "iop-translate: 0x10002 is not a word-aligned address\n"},
        {"iop-translate X base " + good, "iop-translate: base is not a word-aligned address\n"},
        {"iop-translate X 0xFFFFFFFC " + good, good + ": the words do not fit above 0xFFFFFFFC\n"},
    };
    for (const Case& c : cases) {
        const ToolRun run = tool(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.arguments;
        EXPECT_EQ(run.err, c.message) << c.arguments;
        EXPECT_EQ(run.out, "") << c.arguments;
    }
}

}  // namespace
}  // namespace verdax::ioplift
