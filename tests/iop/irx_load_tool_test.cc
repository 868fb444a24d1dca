/*
 * Runs the irx-load command of verdax_tool on the jumps.irx fixture and checks its one-line
 * report, its exit status, and the memory image it can dump to a file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/tool_run.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

using verdax::testing::ToolRun;

// The arguments are appended to "irx-load" and run as one command line; the result carries the
// exit status and the captured output.
ToolRun irxLoad(const std::string& arguments) { return verdax::testing::runVerdaxTool("irx-load " + arguments); }

std::vector<char> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const fs::path kFixtures = fs::path(VERDAX_TEST_DATA_DIR) / "fixtures";

TEST(IrxLoadTool, PrintsTheResultAndDumpsTheImage) {
    const verdax::testing::TempFolder temp;
    const fs::path dump = temp / "dump";
    // The linker placed _start at 0x27f00, _gp at 0x30140 and _end at 0x30150 (fixtures/jumps-0x27f00.txt).
    const ToolRun run = irxLoad((kFixtures / "jumps.irx").string() + " 0x27f00 --dump " + dump.string());
    ASSERT_EQ(run.status, 0) << run.output;
    // size is _end - base rounded up to 256 bytes: 0x30150 - 0x27f00 = 0x8250 becomes 0x8300, and
    // next is base + size = 0x30200.
    EXPECT_EQ(run.output, "status=0 base=0x27f00 size=0x8300 entry=0x27f00 gp=0x30140 next=0x30200 relocated=1\n");
    std::vector<char> image = readFile(dump);
    const std::vector<char> linked = readFile(kFixtures / "jumps-0x27f00.bin");
    ASSERT_EQ(image.size(), 0x8300u);
    // The dump must start with the linker's image byte for byte and be zero from its end up to the
    // reported size.
    EXPECT_TRUE(std::equal(linked.begin(), linked.end(), image.begin()));
    EXPECT_TRUE(
        std::all_of(image.begin() + static_cast<long>(linked.size()), image.end(), [](char c) { return c == 0; }));
}

TEST(IrxLoadTool, FailuresExitWithOne) {
    struct Case {
        std::string arguments;
        std::string output;
    };
    const std::string irx = (kFixtures / "jumps.irx").string();
    // At 0x7e001 the tool reports status 2 with next left at the requested address. A bad address,
    // an unreadable file or a missing address prints a message. Every case exits with 1.
    const Case cases[] = {
        {irx + " 0x7e001", "status=2 base=0x0 size=0x0 entry=0x0 gp=0x0 next=0x7e001 relocated=1\n"},
        {irx + " nowhere", "ADDRESS must be a 32-bit number"},
        {"/nonexistent/module.irx 0x1000", "cannot read /nonexistent/module.irx"},
        {irx, "usage: verdax_tool irx-load FILE ADDRESS [--dump OUT]"},
    };
    for (const Case& c : cases) {
        const ToolRun run = irxLoad(c.arguments);
        EXPECT_EQ(run.status, 1) << c.arguments;
        // Only containment is checked, so the output may carry extra text around the message.
        EXPECT_NE(run.output.find(c.output), std::string::npos) << run.output;
    }
}

}  // namespace
