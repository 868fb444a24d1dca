// What every verdax_tool command shares: its usage line, printed from its registration, and the reading
// of the files named on its command line, which reports a folder or a missing file instead of failing
// some other way.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_files.h"
#include "tests/support/tool_run.h"

namespace {

// Each command gets too few or incomplete arguments, such as extract with only IMAGE or cache-key
// with --value lacking its KEY=VALUE. Each must exit with status 1 and print exactly its usage
// line; only vu-lift's line carries the command name as a prefix.
TEST(ToolArguments, UsageErrorsPrintTheRegisteredUsage) {
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
    } cases[] = {
        {{"iso-ls"}, "usage: verdax_tool iso-ls IMAGE\n"},
        {{"extract", "x"}, "usage: verdax_tool extract IMAGE DEST [TABLE]\n"},
        {{"cache-key", "--value"},
         "usage: verdax_tool cache-key [--value KEY=VALUE]... [--file NAME=PATH]... [--text NAME=CONTENT]...\n"},
        {{"irx-load"}, "usage: verdax_tool irx-load FILE ADDRESS [--dump OUT]\n"},
        {{"sync", "a"}, "usage: verdax_tool sync SRC DST [--keep-source]\n"},
        {{"run"},
         "usage: verdax_tool run [--log FILE] [--cwd DIR] [--cancel-after-ms N] [--observe] -- PROGRAM ARGS...\n"},
        {{"timing-check"}, "usage: verdax_tool timing-check FILE\n"},
        {{"vu-lift", "a"}, "verdax_tool vu-lift: usage: verdax_tool vu-lift IMAGE ENTRY NAME [--vu0] [--no-static]\n"},
    };
    // The command name tags each failed expectation so a failing case names itself; the whole
    // output is compared, so any extra line fails too.
    for (const Case& c : cases) {
        const verdax::testing::ToolRun run = verdax::testing::runVerdaxTool(c.arguments);
        EXPECT_EQ(run.status, 1) << c.arguments[0];
        EXPECT_EQ(run.output, c.output) << c.arguments[0];
    }
}

// The temporary folder is an existing directory, passed where a file is expected, and each command
// must answer "cannot read" with that path. timing-check must answer "cannot open" for a name that
// does not exist. The prefix before the message differs per command, and iop-translate takes the
// file as its fourth argument.
TEST(ToolArguments, AFolderOrAMissingFileIsReportedByName) {
    const verdax::testing::TempFolder temp;
    const std::string folder = temp.path().string();
    // A name inside the temporary folder that no case creates, so opening it fails.
    const std::string missing = folder + "/verdax-no-such-file";
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
    } cases[] = {
        {{"irx-load", folder, "0x1000"}, "irx-load: cannot read " + folder + "\n"},
        {{"spu2-render", folder, "10", "x.wav"}, "spu2-render: cannot read " + folder + "\n"},
        {{"timing-check", folder}, "timing-check: cannot read " + folder + "\n"},
        {{"timing-check", missing}, "timing-check: cannot open " + missing + "\n"},
        {{"vu-reach", folder, "0"}, "verdax_tool vu-reach: cannot read " + folder + "\n"},
        {{"iop-translate", "X", "0x10000", folder}, "cannot read " + folder + "\n"},
        {{"sha256", folder}, "cannot read " + folder + "\n"},
    };
    for (const Case& c : cases) {
        const verdax::testing::ToolRun run = verdax::testing::runVerdaxTool(c.arguments);
        EXPECT_EQ(run.status, 1) << c.arguments[0];
        EXPECT_EQ(run.output, c.output) << c.arguments[0];
    }
}

}  // namespace
