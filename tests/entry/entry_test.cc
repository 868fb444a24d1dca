/*
 * Checks the command-line scan, the folders derived from the setup options, and that a path
 * converted from UTF-8 and back keeps its bytes. Each test runs a table of cases through the
 * function and compares every field.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "setup/entry.h"
#include "setup/files/utf8_path.h"
#include "setup/layout/setup_options.h"
#include "tests/support/test_files.h"

namespace verdax::setup {
namespace {

namespace fs = std::filesystem;

// The table pins the scan's rules: an option missing its value is dropped, and a repeated option
// keeps the last value. The word after --iso is taken as its value even when it looks like an
// option. Unknown or differently cased words such as -x, stray or --ISO are skipped.
TEST(ParseArgs, ScansOptionsAndIgnoresTheRest) {
    struct Case {
        std::vector<std::string> arguments;
        std::string iso, baseIso, root;
        bool noWindow, rebuild, checkReady;
    } cases[] = {
        {{}, "", "", "", false, false, false},
        {{"--iso", "a.iso", "--verd-iso", "b.iso", "--root", "r", "--no-window"},
         "a.iso",
         "b.iso",
         "r",
         true,
         false,
         false},
        {{"--iso"}, "", "", "", false, false, false},
        {{"--no-window", "--iso"}, "", "", "", true, false, false},
        {{"--iso", "a.iso", "--iso", "c.iso"}, "c.iso", "", "", false, false, false},
        {{"--iso", "--rebuild"}, "--rebuild", "", "", false, false, false},
        {{"-x", "--check-ready", "stray", "--rebuild", "--ISO", "z"}, "", "", "", false, true, true},
        {{"--root", "/r\xc3\xa9"}, "", "", "/r\xc3\xa9", false, false, false},
    };
    for (const auto& c : cases) {
        Args args = parseArgs(c.arguments);
        EXPECT_EQ(utf8(args.iso), c.iso);
        EXPECT_EQ(utf8(args.baseIso), c.baseIso);
        EXPECT_EQ(utf8(args.root), c.root);
        EXPECT_EQ(args.noWindow, c.noWindow);
        EXPECT_EQ(args.rebuild, c.rebuild);
        EXPECT_EQ(args.checkReady, c.checkReady);
    }
}

// An explicit build or log folder wins. Otherwise a data folder gives data/build and data/logs,
// and with neither the folders fall under the layout root, e.g. /rel/app/build and
// /rel/logs/setup.
TEST(SetupOptions, DerivedFolders) {
    struct Case {
        const char *buildDir, *logDir, *dataDir;
        const char *build, *log;
    } cases[] = {
        {"", "", "", "/rel/app/build", "/rel/logs/setup"},
        {"", "", "/data", "/data/build", "/data/logs"},
        {"/b", "/l", "/data", "/b", "/l"},
        {"/b", "", "", "/b", "/rel/logs/setup"},
    };
    for (const auto& c : cases) {
        SetupOptions options;
        options.layout.root = "/rel";
        options.buildDir = c.buildDir;
        options.logDir = c.logDir;
        options.dataDir = c.dataDir;
        EXPECT_EQ(options.effectiveBuildDir(), fs::path(c.build));
        EXPECT_EQ(options.effectiveLogDir(), fs::path(c.log));
    }
}

TEST(Utf8, KeepsTheBytes) {
    const std::string text = "/tmp/Verdmoor \xc3\xa9/\xe2\x82\xac.iso";
    EXPECT_EQ(utf8(fromUtf8(text)), text);
}

}  // namespace
}  // namespace verdax::setup
