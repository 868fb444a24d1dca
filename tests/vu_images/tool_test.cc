// verdax_tool vu-sources: the files and log lines of the generators, for an installed executable.
#include <gtest/gtest.h>

#include "tests/support/test_files.h"
#include "tests/support/tool_run.h"
#include "vu1lift/lifted_sources.h"

namespace verdax::testing {
namespace {

namespace fs = std::filesystem;
namespace lift = verdax::vu1lift;

// The path is built by pasting a string literal after VERDAX_DEMO_FILES, so that macro must expand
// to a string literal naming the folder of the installed demo files.
const std::string kExe = VERDAX_DEMO_FILES "/verdax/SLES_000.01";

// Maps each entry's file name to its whole contents, so comparing the map with the generator's
// units fails on any extra, missing or differing file.
std::map<std::string, std::string> folderFiles(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = readFile(entry.path());
    return files;
}

TEST(VuSourcesTool, WritesTheGeneratorsFilesAndPrintsTheirLog) {
    TempFolder out;
    std::string source, error, log;
    std::map<std::string, std::string> units;
    // The library call is the reference: the tool must print exactly the lines its log callback
    // receives, each ended by a line feed, and write exactly the units it returns.
    ASSERT_TRUE(lift::generateLiftedVu1(
        kExe, source, error, [&log](const std::string& line) { log += line + "\n"; }, {}, &units))
        << error;
    ToolRun run = runVerdaxTool({"vu-sources", kExe, (out.path() / "vu1").string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, log);
    EXPECT_EQ(folderFiles(out.path() / "vu1"), units);

    // The log is cleared because it still holds the VU1 lines; the VU0 generator gives one source,
    // which the tool must write as the only file, verdax_vu0_lifted.cpp.
    log.clear();
    ASSERT_TRUE(lift::generateLiftedVu0(kExe, source, error, [&log](const std::string& line) { log += line + "\n"; }))
        << error;
    run = runVerdaxTool({"vu-sources", kExe, (out.path() / "vu0").string(), "--vu0"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, log);
    EXPECT_EQ(folderFiles(out.path() / "vu0"), (std::map<std::string, std::string>{{"verdax_vu0_lifted.cpp", source}}));
}

TEST(VuSourcesTool, Failures) {
    TempFolder out;
    const struct {
        std::vector<std::string> arguments;
        std::string output;
    } cases[] = {
        {{"vu-sources", "/nonexistent/SLES_000.01", out.path().string()},
         "verdax_tool vu-sources: cannot read /nonexistent/SLES_000.01\n"},
        {{"vu-sources", "/nonexistent/SLES_000.01", out.path().string(), "--vu0"},
         "verdax_tool vu-sources: cannot read /nonexistent/SLES_000.01\n"},
        {{"vu-sources", kExe}, "verdax_tool vu-sources: usage: verdax_tool vu-sources EXE OUTDIR [--vu0]\n"},
        {{"vu-sources", kExe, out.path().string(), "--vu2"},
         "verdax_tool vu-sources: usage: verdax_tool vu-sources EXE OUTDIR [--vu0]\n"},
    };
    // The joined arguments are streamed into each failure message so a failing case names itself.
    for (const auto& c : cases) {
        std::string words;
        for (const std::string& argument : c.arguments) words += " " + argument;
        const ToolRun run = runVerdaxTool(c.arguments);
        EXPECT_EQ(run.status, 1) << words;
        EXPECT_EQ(run.output, c.output) << words;
    }
    // Every failure must leave the output folder untouched, including the unreadable-executable
    // cases that name this folder itself.
    EXPECT_TRUE(fs::is_empty(out.path()));
}

}  // namespace
}  // namespace verdax::testing
