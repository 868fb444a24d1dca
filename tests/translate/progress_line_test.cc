/*
 * Pins down setup::detail::parseProgressLine, which turns one recompiler output line into a
 * progress event, with a table of accepted and rejected lines. The same table is run through
 * progressWithRegex, an independent regular-expression reading, and the two must agree.
 * Megabyte-long lines are tried on the parser alone. The verdax_tool progress-line command is
 * checked for printing the event or "ignored".
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "setup/translate/codegen.h"
#include "tests/support/tool_run.h"
#include "tests/translate/progress_line_regex.h"

namespace verdax::testing {
namespace {

using setup::CodegenProgress;

// A false return becomes nullopt; the fixed profile name lets results be compared.
std::optional<CodegenProgress> parse(const std::string& line) {
    CodegenProgress progress;
    if (!setup::detail::parseProgressLine("ovl01", line, progress)) return std::nullopt;
    return progress;
}

// An empty expected value means the line must be rejected.
struct Case {
    std::string line;
    std::optional<CodegenProgress> expected;
};

std::vector<Case> cases() {
    const std::string p = "[setup-timing] ";
    auto event = [](const char* stage, std::uint64_t done, std::uint64_t total) {
        return std::optional<CodegenProgress>(CodegenProgress{"ovl01", stage, done, total});
    };
    // Accepted lines need the exact prefix, a stage of lowercase letters and underscores, and an
    // event of begin or progress, in any order. Absent counts are 0 and leading zeros drop, so
    // 0012 gives 12. A quoted or negative count is skipped for a later digit form. A count above
    // 18446744073709551615 rejects the line whatever its digit count, and a total of 0 disables
    // the check against done.
    return {
        {p + R"({"stage":"analysis","event":"progress","done":50,"total":100})", event("analysis", 50, 100)},
        {p + R"({"schema":1,"run":"r","profile":"ovl01","stage":"config","event":"begin","at_us":12})",
         event("config", 0, 0)},
        {p + R"({"event":"begin","total":7,"stage":"output"})", event("output", 0, 7)},
        {p + R"({"stage":"output","event":"progress","done":3})", event("output", 3, 0)},
        {p + R"({"stage":"output","event":"progress","done":7,"total":7})", event("output", 7, 7)},
        {p + R"({"stage":"analysis","event":"end","done":100,"total":100})", std::nullopt},
        {p + R"({"stage":"analysis","event":"Begin"})", std::nullopt},
        {p + R"({"stage":"analysis"})", std::nullopt},
        {p + R"({"event":"begin"})", std::nullopt},
        {p + R"({"stage":"Analysis","event":"begin"})", std::nullopt},
        {p + R"({"stage":"","event":"begin"})", std::nullopt},
        {p + R"({"stage":"a1","event":"begin"})", std::nullopt},
        // The first well-formed occurrence counts, wherever it is.
        {p + R"({"stage":"X","stage":"entry_discovery","event":"end","event":"progress"})",
         event("entry_discovery", 0, 0)},
        {p + R"({"stage":"output","event":"begin","done":"5","done":2,"total":-1,"total":9})", event("output", 2, 9)},
        {p + R"({"stage":"output","event":"progressive"})", std::nullopt},
        {p + R"(x "stage":"output" "event":"progressive" "event":"begin")", event("output", 0, 0)},
        {p + R"({"stage":"output","event":"begin","done":0012,"total":00})", event("output", 12, 0)},
        // A total below the done count, and counts past 64 bits.
        {p + R"({"stage":"output","event":"progress","done":5,"total":4})", std::nullopt},
        {p + R"({"stage":"output","event":"progress","done":18446744073709551615,"total":18446744073709551615})",
         event("output", 18446744073709551615u, 18446744073709551615u)},
        {p + R"({"stage":"output","event":"progress","done":18446744073709551616})", std::nullopt},
        {p + R"({"stage":"output","event":"progress","done":1,"total":99999999999999999999})", std::nullopt},
        {p + R"({"stage":"output","event":"progress","done":00000000000000000000000000000001,"total":2})",
         event("output", 1, 2)},
        // The prefix is exact: fifteen characters at the very start of the line.
        {R"([setup-timing]{"stage":"output","event":"begin"})", std::nullopt},
        {R"( [setup-timing] {"stage":"output","event":"begin"})", std::nullopt},
        {R"({"stage":"output","event":"begin"})", std::nullopt},
        {R"([SETUP-TIMING] {"stage":"output","event":"begin"})", std::nullopt},
        {"", std::nullopt},
        {p, std::nullopt},
    };
}

TEST(ProgressLine, Table) {
    for (const Case& c : cases()) {
        const std::optional<CodegenProgress> got = parse(c.line);
        // Presence is asserted first, so a wrong accept or reject stops before the fields are
        // read.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.line;
        if (!got) continue;
        EXPECT_EQ(got->profile, "ovl01");
        EXPECT_EQ(got->stage, c.expected->stage) << c.line;
        EXPECT_EQ(got->done, c.expected->done) << c.line;
        EXPECT_EQ(got->total, c.expected->total) << c.line;
    }
}

TEST(ProgressLine, AgreesWithRegularExpressions) {
    for (const Case& c : cases()) {
        const std::optional<CodegenProgress> ours = parse(c.line);
        const std::optional<CodegenProgress> theirs = progressWithRegex("ovl01", c.line);
        // Both readings must accept and reject the same lines and extract the same stage and
        // counts.
        ASSERT_EQ(ours.has_value(), theirs.has_value()) << c.line;
        if (!ours) continue;
        EXPECT_EQ(ours->stage, theirs->stage) << c.line;
        EXPECT_EQ(ours->done, theirs->done) << c.line;
        EXPECT_EQ(ours->total, theirs->total) << c.line;
    }
}

// Long lines come from another program; they are read, not choked on.
TEST(ProgressLine, VeryLongLine) {
    // A 1,048,576-digit count must be rejected as too large, and that many spaces before the keys
    // must not hide them. The regex reading is left out here because its matcher recurses per
    // character.
    const std::string digits(1 << 20, '7');
    EXPECT_FALSE(parse("[setup-timing] {\"stage\":\"output\",\"event\":\"begin\",\"done\":" + digits + "}"));
    const std::string padding(1 << 20, ' ');
    const auto got = parse("[setup-timing] {" + padding + "\"stage\":\"output\",\"event\":\"begin\",\"total\":3}");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->total, 3u);
}

// The command prints "profile stage done total" for an accepted line and "ignored" otherwise,
// exiting 0 either way. The profile is main unless --profile names another.
TEST(ProgressLineTool, PrintsTheEventOrIgnored) {
    struct ToolCase {
        std::vector<std::string> arguments;
        const char* output;
    } toolCases[] = {
        {{R"([setup-timing] {"stage":"analysis","event":"progress","done":50,"total":100})"}, "main analysis 50 100\n"},
        {{"--profile", "ovl02", R"([setup-timing] {"stage":"output","event":"begin"})"}, "ovl02 output 0 0\n"},
        {{R"([setup-timing] {"stage":"analysis","event":"end"})"}, "ignored\n"},
        {{R"({"stage":"analysis","event":"begin"})"}, "ignored\n"},
        {{R"([setup-timing] {"stage":"a","event":"begin","done":18446744073709551616})"}, "ignored\n"},
    };
    for (const auto& c : toolCases) {
        std::vector<std::string> arguments{"progress-line"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        testing::ToolRun run = testing::runVerdaxTool(arguments);
        EXPECT_EQ(run.status, 0) << c.arguments.back();
        EXPECT_EQ(run.output, c.output) << c.arguments.back();
    }
    // Without a line to read, the command is a usage error and exits 1.
    EXPECT_EQ(testing::runVerdaxTool(std::vector<std::string>{"progress-line"}).status, 1);
}

}  // namespace
}  // namespace verdax::testing
