/*
 * Pins how parseNinjaProgress reads status lines, using a table of lines and the progress each
 * should yield, checked by a single test that names the failing case. A line that is not a valid
 * status line, such as a configure echo, an indented try-compile line, an out-of-range count or a
 * marker that is not at the very start, must yield {0, 0, ""}. Valid lines give the done and total
 * counts, with phase "link" only when "Linking " follows the marker and its space directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "setup/native_build/build_progress.h"

using verdax::setup::BuildProgress;
using verdax::setup::parseNinjaProgress;

namespace {

// One table row: a name printed on failure, the line to parse, and the done, total and phase
// expected from it.
struct ProgressCase {
    const char* name;
    std::string line;
    BuildProgress expected;
};

// 5000 characters of padding. Placed after a marker, it shows a long tail does not stop the parse.
// Placed before a marker, it shows the marker counts only at the start of the line.
const std::string kFiller(5000, 'x');

// Lines as Ninja prints them when its output is not a terminal.
const ProgressCase kCases[] = {
    {"compile line", "[3/120] Building CXX object CMakeFiles/verdax.dir/src/main.cpp.o", {3, 120, "build"}},
    {"link line", "[120/120] Linking CXX executable verdax", {120, 120, "link"}},
    {"total zero", "[5/0] Building CXX object a.o", {0, 0, ""}},
    {"done above total", "[7/3] Building CXX object a.o", {0, 0, ""}},
    {"no marker", "-- Configuring done", {0, 0, ""}},
    {"zero done", "[0/4] Re-checking globbed directories...", {0, 4, "build"}},
    {"linking needs the space after the marker", "[4/4]Linking CXX executable verdax", {4, 4, "build"}},
    {"linking must follow the marker directly", "[4/4] Building Linking.cpp.o", {4, 4, "build"}},
    {"two markers, the first counts", "[1/10] Building a.o [2/10] Linking CXX executable verdax", {1, 10, "build"}},
    {"a later invalid marker does not matter", "[2/10] Linking CXX executable verdax [7/3]", {2, 10, "link"}},
    {"a later marker does not matter", "[9/10] Linking x [10/10] Building y", {9, 10, "link"}},
    {"only the start of a line counts", "-- echoed: [1/2] Building C object cmTC_1.dir/a.c.o", {0, 0, ""}},
    {"indented echo of a try-compile", "    [1/2] Building C object CMakeFiles/cmTC_1.dir/a.c.o", {0, 0, ""}},
    {"number beyond 32 bits", "[4294967297/4294967299] Building a.o", {0, 0, ""}},
    {"largest 32-bit count", "[2147483647/2147483647] Building a.o", {2147483647, 2147483647, "build"}},
    {"leading zeros", "[007/120] Building a.o", {7, 120, "build"}},
    {"spaces inside are no marker", "[ 3/120] Building a.o", {0, 0, ""}},
    {"signs are no marker", "[+3/120] Building a.o", {0, 0, ""}},
    {"long status line", "[3/120] Linking " + kFiller, {3, 120, "link"}},
    {"marker after a long text", kFiller + "[3/120] Linking CXX executable verdax", {0, 0, ""}},
};

}  // namespace

// Each field is compared on its own, so a failure says which of done, total or phase differs,
// together with the case name.
TEST(NinjaProgress, StatusLines) {
    for (const ProgressCase& c : kCases) {
        const BuildProgress got = parseNinjaProgress(c.line);
        EXPECT_EQ(got.done, c.expected.done) << c.name;
        EXPECT_EQ(got.total, c.expected.total) << c.name;
        EXPECT_EQ(got.phase, c.expected.phase) << c.name;
    }
}
