/*
 * Runs the built verdax_tool as a shell command and checks its output against the library.
 * cache-key must print the same key as cacheKey, and record-publish and record-check must track a
 * generation record over an output folder. Failing commands must exit with 1 and print nothing on
 * standard output.
 */
#include <sys/wait.h>

#include <cstdio>

#include "setup/cache/cache_key.h"
#include "tests/support/test_files.h"

using namespace verdax::setup;
using verdax::testing::TempFolder;
using verdax::testing::writeFile;

namespace {

struct ToolRun {
    int exitCode;
    std::string out;
};

// Runs verdax_tool with arguments that the tests keep free of shell characters; standard error is kept
// apart from standard output.
ToolRun tool(const std::string& arguments) {
    std::string command = std::string(VERDAX_BUILD_DIR) + "/verdax_tool " + arguments + " 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    ToolRun run{-1, {}};
    if (!pipe) return run;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
    int status = pclose(pipe);
    // A run that could not start, or did not exit normally, reports -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace

TEST(ToolCommands, CacheKeyAndRecords) {
    TempFolder dir;
    writeFile(dir / "config", "x=1\n");
    writeFile(dir / "out/a.cpp", "int a;\n");
    std::string error;
    std::string key = cacheKey({{"config", dir / "config", std::nullopt}, {"note", {}, std::string("v=2")}},
                               {{"profile", "main"}}, error);
    ASSERT_EQ(key.size(), 64u) << error;

    // note=v=2 splits at the first equals sign into the name note and the text v=2, matching the
    // library call above.
    ToolRun keyRun =
        tool("cache-key --file config=" + (dir / "config").string() + " --value profile=main --text note=v=2");
    EXPECT_EQ(keyRun.exitCode, 0);
    EXPECT_EQ(keyRun.out, key + "\n");

    ToolRun duplicate = tool("cache-key --text a=1 --text a=2");
    EXPECT_EQ(duplicate.exitCode, 1);
    EXPECT_EQ(duplicate.out, "");

    std::string record = (dir / "gen/main.record").string();
    std::string out = (dir / "out").string();
    // Before publishing there is no record; after it the check passes until an extra file b.cpp
    // appears in the output folder.
    EXPECT_EQ(tool("record-check " + record + " " + key + " " + out).out, "no completed generation record\n");
    ToolRun publish = tool("record-publish " + record + " " + key + " " + out);
    EXPECT_EQ(publish.exitCode, 0);
    EXPECT_EQ(publish.out, "ok\n");
    ToolRun check = tool("record-check " + record + " " + key + " " + out);
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.out, "verified unchanged generation inputs and complete output\n");
    writeFile(dir / "out/b.cpp", "");
    check = tool("record-check " + record + " " + key + " " + out);
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(check.out, "generated output is missing, modified or contains stale files\n");
    // A malformed key such as BAD makes record-publish exit with 1.
    EXPECT_EQ(tool("record-publish " + record + " BAD " + out).exitCode, 1);

    ToolRun identity = tool("package-identity " + (dir / "no-release").string());
    EXPECT_EQ(identity.exitCode, 1);
    EXPECT_EQ(identity.out, "");
}
