/*
 * Quotes one argument for a Windows-style command line, for narrow and wide strings alike. Text
 * without whitespace or quotes is appended as is; anything else is wrapped in quotes, with
 * backslashes doubled only where they come before a quote.
 */
#include <string>
#include <string_view>

#include "setup/process/process.h"

namespace verdax::setup {

namespace {

template <typename Char>
void appendQuotedText(std::basic_string<Char>& commandLine, std::basic_string_view<Char> argument) {
    auto special = [](Char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '"'; };
    // An empty argument is never plain, so it becomes "" and still counts as an argument.
    bool plain = !argument.empty();
    for (Char c : argument)
        if (special(c)) plain = false;
    if (plain) {
        commandLine.append(argument);
        return;
    }

    commandLine.push_back('"');
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < argument.size() && argument[i] == '\\') {
            ++backslashes;
            ++i;
        }
        if (i == argument.size()) {
            // The closing quote follows: the backslashes before it must not escape it.
            commandLine.append(backslashes * 2, '\\');
            break;
        }
        if (argument[i] == '"') {
            // Before a quote, the run of backslashes is doubled and one more backslash escapes the
            // quote; for example, a"b becomes "a\"b".
            commandLine.append(backslashes * 2 + 1, '\\');
        } else {
            // Backslashes not followed by a quote stay literal, so a\b stays a\b inside the
            // quotes.
            commandLine.append(backslashes, '\\');
        }
        commandLine.push_back(argument[i]);
    }
    commandLine.push_back('"');
}

}  // namespace

void appendQuoted(std::string& commandLine, std::string_view argument) { appendQuotedText(commandLine, argument); }

void appendQuoted(std::wstring& commandLine, std::wstring_view argument) { appendQuotedText(commandLine, argument); }

}  // namespace verdax::setup
