/*
 * Checks that release/compile_table.cmake turns a release table into C++ initialiser rows that
 * keep each value's meaning, and that it stops with the table's path and line for input it cannot
 * write. compileTable writes the table into a temporary folder, runs the script through cmake -P
 * and returns either the generated text or the joined error message. One test compares a good
 * table's output exactly; the other runs bad tables and looks for each message without any output
 * file.
 */
#include <gtest/gtest.h>

#include "tests/support/test_files.h"

namespace verdax::testing {
namespace {

// The release tables become C++ initialisers through release/compile_table.cmake at build time. What
// it writes must mean what the table says, and what it cannot write so must stop the build with the
// table's file and line rather than reach the compiler.
struct Compiled {
    // Exit status of the cmake run; -1 means commandOutput did not set it.
    int status;
    std::string output;
};

Compiled compileTable(const TempFolder& dir, const std::string& table) {
    writeFile(dir / "t.table", table);
    // Removes any earlier output so the failing cases can check that the script wrote no t.inc.
    std::filesystem::remove(dir / "t.inc");
    Compiled compiled{-1, ""};
    compiled.output = commandOutput("cmake -DTABLE=" + shellQuote((dir / "t.table").string()) + " -DOUTPUT=" +
                                        shellQuote((dir / "t.inc").string()) + " -P " +
                                        shellQuote(VERDAX_SOURCE_DIR "/release/compile_table.cmake") + " 2>&1",
                                    &compiled.status);
    if (compiled.status == 0) {
        // On success the returned text is the generated file, not what cmake printed.
        compiled.output = readFile(dir / "t.inc");
        return compiled;
    }
    // CMake wraps its messages at spaces; joined again they read as written.
    std::string joined;
    // Each run of spaces and newlines becomes one space, and leading whitespace is dropped: "a\n
    // b" becomes "a b".
    for (char c : compiled.output) {
        const bool space = c == ' ' || c == '\n';
        if (!space || (!joined.empty() && joined.back() != ' ')) joined += space ? ' ' : c;
    }
    compiled.output = joined;
    return compiled;
}

TEST(ReleaseTable, NumbersMeanWhatTheTableSays) {
    TempFolder dir;
    const Compiled compiled = compileTable(
        dir, "columns a:u32 b:u64 c:string\n0040 0x00FF \"x y\"\n08 18446744073709551615 z\n4294967295 0x0 \"\"\n");
    ASSERT_EQ(compiled.status, 0) << compiled.output;
    EXPECT_EQ(compiled.output,
              "// Generated from release/t.table (3 rows); edit the table, not this file.\n"
              "    {UINT32_C(40), UINT64_C(0xFF), \"x y\"},\n"
              "    {UINT32_C(8), UINT64_C(18446744073709551615), \"z\"},\n"
              "    {UINT32_C(4294967295), UINT64_C(0x0), \"\"},\n");
}

TEST(ReleaseTable, RefusesWhatItCannotWriteWithFileAndLine) {
    const struct {
        const char* what;
        std::string table, message;
    } cases[] = {
        {"u32 too big", "columns a:u32\n4294967296\n", ":2: '4294967296' is not a u32 number"},
        {"u32 hex too big", "columns a:u32\n0x100000000\n", ":2: '0x100000000' is not a u32 number"},
        {"u64 too big", "columns a:u64\n18446744073709551616\n", ":2: '18446744073709551616' is not a u64 number"},
        {"sign", "# a comment\ncolumns a:u32\n-1\n", ":3: '-1' is not a u32 number"},
        {"unbalanced quote", "columns a:string b:u32\n\"abc 1\n", ":2: a double quote without its closing quote"},
        {"no rows", "columns a:u32\n", ": no rows"},
        {"same row twice", "columns a:u32 b:string\n1 x\n\n01 x\n", ":4: the same row as line 2"},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        const Compiled compiled = compileTable(dir, c.table);
        EXPECT_NE(compiled.status, 0) << c.what;
        // Each message must follow the table's full path, so the file name and line number are
        // checked together. The "sign" case counts the comment line, giving :3, and the duplicate
        // case counts the blank line and matches 01 against 1.
        EXPECT_NE(compiled.output.find((dir / "t.table").string() + c.message), std::string::npos)
            << c.what << ": " << compiled.output;
        EXPECT_FALSE(std::filesystem::exists(dir / "t.inc")) << c.what;
    }
}

}  // namespace
}  // namespace verdax::testing
