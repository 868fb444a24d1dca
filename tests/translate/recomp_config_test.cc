#include <gtest/gtest.h>

#include <string>

#include "setup/translate/codegen.h"
#include "tests/support/test_files.h"
#include "tests/support/tool_run.h"

namespace verdax::testing {
namespace {

using setup::rewriteRecompConfig;
using setup::tomlPath;

constexpr const char* kInput = "/data/game/verdax/SLES_000.01";
constexpr const char* kMap = "/release/recomp/verdax/ghidra_functions.code.csv";
constexpr const char* kOutput = "/data/build-setup/codegen/main/output";

const std::string kInputLine = "input = \"/data/game/verdax/SLES_000.01\"";
const std::string kMapLine = "ghidra_output = \"/release/recomp/verdax/ghidra_functions.code.csv\"";
const std::string kOutputLine = "output = \"/data/build-setup/codegen/main/output/\"";

TEST(RewriteRecompConfig, Lines) {
    struct Case {
        const char* config;
        std::string rewritten;
    } cases[] = {
        {"output=\"x\"\n", kOutputLine + "\n"},
        {"output = \"x\"\n", kOutputLine + "\n"},
        {"output \t= 'x' # old\n", kOutputLine + "\n"},
        {" output = \"x\"\n", " output = \"x\"\n"},
        {"\toutput = \"x\"\n", "\toutput = \"x\"\n"},
        {"# output = \"x\"\n", "# output = \"x\"\n"},
        {"#output=x\n", "#output=x\n"},
        {"output_dir = \"x\"\n", "output_dir = \"x\"\n"},
        {"Output = \"x\"\n", "Output = \"x\"\n"},
        {"output\n", "output\n"},
        {"input = 1\nghidra_output = 2\n", kInputLine + "\n" + kMapLine + "\n"},
        {"[section]\ninput = \"a\" # later = sign\n", "[section]\n" + kInputLine + "\n"},
        // A key of ours after the first "=" does not count.
        {"name = output = x\n", "name = output = x\n"},
        // Carriage returns stay where they were on the lines that are copied.
        {"# a\r\nopt = 1\r\noutput = \"x\"\r\n\r\n", "# a\r\nopt = 1\r\n" + kOutputLine + "\n\r\n"},
        // Every line ends in a line feed, the last one too.
        {"opt = 1", "opt = 1\n"},
        {"", ""},
        {"\n\n", "\n\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rewriteRecompConfig(c.config, kInput, kMap, kOutput), c.rewritten) << c.config;
}

TEST(RewriteRecompConfig, OutputFolderEndsInOneSlash) {
    EXPECT_EQ(rewriteRecompConfig("output=1", "i", "m", "/data/out/"), "output = \"/data/out/\"\n");
    EXPECT_EQ(rewriteRecompConfig("output=1", "i", "m", "out"), "output = \"out/\"\n");
}

TEST(TomlPath, Quoting) {
    struct Case {
        const char* text;
        const char* quoted;
    } cases[] = {
        {"", "\"\""},
        {"/a b/c", "\"/a b/c\""},
        {"/a\"b", "\"/a\\\"b\""},
        {"C:\\x\\", "\"C:\\\\x\\\\\""},
        {"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},
    };
    for (const auto& c : cases) EXPECT_EQ(tomlPath(c.text), c.quoted) << c.text;
}

#ifndef _WIN32  // python3 with tomllib is a Linux host tool here
// A TOML reader written by others reads back exactly the paths that went in, and every other key as the
// release wrote it. Paths reach the configuration in forward-slash form, so backslashes are checked on
// the quoting alone.
TEST(RewriteRecompConfig, TomlReaderSeesThePaths) {
    if (std::system("python3 -c 'import tomllib' 2>/dev/null") != 0) GTEST_SKIP() << "python3 with tomllib missing";
    TempFolder dir;
    const std::string input = "/data/my \"games\"/SLES_000.01";
    const std::string map = "/release/a'b/map.csv";
    const std::string output = "/data/out dir";
    const std::string quoted = "C:\\games\\\"x\"\\";
    testing::writeFile(dir / "config.toml",
                       rewriteRecompConfig("# profile main\r\ninput = \"\"\r\n\r\n[extra]\r\noutput=\"\"\r\n"
                                           "ghidra_output = \"\" # replaced\r\nload = 0x100000\r\n",
                                           input, map, output) +
                           "quoted = " + tomlPath(quoted) + "\n");
    const std::string command =
        "python3 -c 'import sys, tomllib; d = tomllib.load(open(sys.argv[1], \"rb\")); e = d[\"extra\"]; "
        "print(d[\"input\"]); print(e[\"output\"]); print(e[\"ghidra_output\"]); print(e[\"load\"]); "
        "print(e[\"quoted\"])' " +
        (dir / "config.toml").string();
    int status = -1;
    const std::string seen = commandOutput(command, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(seen, input + "\n" + output + "/\n" + map + "\n1048576\n" + quoted + "\n");
}
#endif

// A data folder whose name holds a backslash: on Windows the backslash separates folders and becomes
// "/"; here it is part of the name, and turned into "/" it would send the recompiler to another folder.
TEST(RewriteRecompConfig, BackslashInAFolderName) {
    const std::string config = rewriteRecompConfig("input = \"\"\n", "/home/p/da\\ta/game/SLES_000.01", "/m", "/o");
#ifdef _WIN32
    EXPECT_EQ(config, "input = \"/home/p/da/ta/game/SLES_000.01\"\n");
#else
    EXPECT_EQ(config, "input = \"/home/p/da\\\\ta/game/SLES_000.01\"\n");
#endif
}

TEST(RewriteConfigTool, PrintsTheRewrittenText) {
    TempFolder dir;
    testing::writeFile(dir / "in.toml", "# x = 1\r\noutput=\"\"\r\ninput = 0\n");
    testing::ToolRun run = testing::runVerdaxTool(
        {"rewrite-config", (dir / "in.toml").string(), "/d/a\"b", "/r/map.csv", "/d/out"});
    EXPECT_EQ(run.status, 0);
    std::string rewritten = "# x = 1\r\noutput = \"/d/out/\"\ninput = \"/d/a\\\"b\"\n";
#ifdef _WIN32
    // The tool's output is text, and the Windows helper that reads it drops every carriage return.
    std::erase(rewritten, '\r');
#endif
    EXPECT_EQ(run.output, rewritten);
    EXPECT_EQ(testing::runVerdaxTool({"rewrite-config", (dir / "absent.toml").string(), "i", "m", "o"}).status, 1);
    EXPECT_EQ(testing::runVerdaxTool({"rewrite-config", "a", "b", "c"}).status, 1);
    // A folder given as the configuration is an unreadable file, not an abort.
    const testing::ToolRun folder = testing::runVerdaxTool({"rewrite-config", dir.path().string(), "i", "m", "o"});
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.output, "cannot read " + dir.path().string() + "\n");
}

}  // namespace
}  // namespace verdax::testing
