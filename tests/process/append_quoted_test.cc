/*
 * Checks appendQuoted against a local model of the Windows command-line splitting rule. One test
 * builds a whole command line from a program path and many awkward arguments, then requires that
 * splitting it gives back exactly that path and those arguments. The other pins the exact text
 * produced: plain arguments, even ones holding backslashes, stay bare, while empty ones or ones
 * with white space or quotes are wrapped. The wide-string overload is checked once as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/process/process.h"

using verdax::setup::appendQuoted;

namespace {

// The Windows splitting rule: outside quotes white space separates arguments; a double quote toggles
// quoting; 2n backslashes before a double quote give n backslashes and the quote acts, 2n+1 give n
// backslashes and a literal double quote; backslashes before anything else are literal.
std::vector<std::string> splitWindows(const std::string& line) {
    std::vector<std::string> arguments;
    std::string current;
    // Kept apart from `current` being empty so that a quoted empty argument such as `""` still
    // counts as an argument.
    bool inArgument = false;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size();) {
        const char c = line[i];
        if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\v')) {
            if (inArgument) arguments.push_back(current);
            current.clear();
            inArgument = false;
            ++i;
            continue;
        }
        inArgument = true;
        if (c == '\\') {
            std::size_t count = 0;
            while (i < line.size() && line[i] == '\\') ++count, ++i;
            if (i < line.size() && line[i] == '"') {
                current.append(count / 2, '\\');
                // An odd count consumes the quote as a literal character. An even count leaves `i`
                // on the quote, so the next pass toggles quoting.
                if (count % 2) current += '"', ++i;
            } else {
                current.append(count, '\\');
            }
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        else
            current += c;
        ++i;
    }
    // Flushes the last argument, including an empty one that was only quoted.
    if (inArgument) arguments.push_back(current);
    return arguments;
}

}  // namespace

TEST(AppendQuoted, RoundTripsThroughTheWindowsSplittingRule) {
    const std::vector<std::string> arguments = {
        "plain",
        "",
        "with space",
        "tab\there",
        "new\nline",
        "vertical\vtab",
        "trailing\\",
        "two trailing\\\\",
        "say \"hi\"",
        "\"",
        "\\",
        "\\\"",
        "a\\\\\"b",
        " ",
        "a\\b",
        "\\\\server\\share\\",
        "C:\\Program Files\\x\\",
        "ünïcödé ✓",
        "\"\"",
        "end quote\"",
        "mixed \\\" and \\\\\" too\\",
    };
    std::string line;
    // The program path has a space and backslashes, so it must come back whole as the first
    // element.
    appendQuoted(line, "C:\\Tools Dir\\kel_vane.exe");
    for (const std::string& argument : arguments) {
        line += ' ';
        appendQuoted(line, argument);
    }
    std::vector<std::string> expected{"C:\\Tools Dir\\kel_vane.exe"};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(splitWindows(line), expected) << line;
}

TEST(AppendQuoted, QuotesOnlyWhatNeedsIt) {
    struct Case {
        std::string argument;
        std::string quoted;
    } cases[] = {
        {"plain", "plain"},           {"a\\b\\", "a\\b\\"},     {"", "\"\""},
        {"a b", "\"a b\""},           {"a b\\", "\"a b\\\\\""}, {"x\"y", "\"x\\\"y\""},
        {"x\\\"y", "\"x\\\\\\\"y\""}, {"v\vt", "\"v\vt\""},
    };
    for (const Case& c : cases) {
        // The prefix shows that appendQuoted appends to the line rather than replacing it. For "a
        // b\" the trailing backslash must be doubled before the closing quote, or the splitter
        // would read `\"` as a literal quote.
        std::string line = "prefix ";
        appendQuoted(line, c.argument);
        EXPECT_EQ(line, "prefix " + c.quoted) << c.argument;
    }
    std::wstring wide;
    // The same rule through the wide overload: the trailing backslash is doubled inside the
    // quotes.
    appendQuoted(wide, L"wide arg\\");
    EXPECT_EQ(wide, L"\"wide arg\\\\\"");
}
