// The translator's identity: its own executable plus the files it declares in its answer to
// "--producer-dependencies" (a marker line, then quoted or bare paths up to the end of the output).
#include <cctype>
#include <fstream>
#include <iterator>
#include <system_error>

#include "setup/cache/cache_key.h"
#include "setup/process/process.h"

namespace verdax::setup {

namespace {

// kUnavailable covers a translator that gave no usable answer (no listing file, a failed run, no
// marker line); kIncomplete covers an answer that began but cannot be read to its end.
constexpr const char* kUnavailable = "translator dependency identity unavailable";
constexpr const char* kIncomplete = "incomplete translator dependency identity";

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Broken comes only from a quoted path whose closing quote never arrives, including one that ends
// on a lone backslash.
enum class Token { Path, End, Broken };

// One path of the listing: a double-quoted string with backslash escapes, or a bare word.
Token nextPath(const std::string& text, std::size_t& at, std::string& path) {
    while (at < text.size() && isSpace(text[at])) ++at;
    // End is reached only after trailing whitespace is skipped, so blank lines after the last path
    // end the listing cleanly.
    if (at == text.size()) return Token::End;
    path.clear();
    // A bare word runs to the next whitespace and keeps any quote inside it as an ordinary
    // character: `a"b c` yields `a"b`, then `c`.
    if (text[at] != '"') {
        while (at < text.size() && !isSpace(text[at])) path += text[at++];
        return Token::Path;
    }
    // Skip the opening quote; from here whitespace is part of the path.
    ++at;
    while (at < text.size()) {
        char c = text[at++];
        if (c == '"') return Token::Path;
        // A backslash takes the next character literally: `"a\"b"` yields `a"b` and `"a\\b"`
        // yields `a\b`.
        if (c == '\\') {
            if (at == text.size()) break;
            c = text[at++];
        }
        path += c;
    }
    return Token::Broken;
}

}  // namespace

namespace detail {

bool parseTranslatorListing(const std::filesystem::path& translator, const std::filesystem::path& workingDirectory,
                            const std::filesystem::path& listingFile, std::vector<CacheInput>& inputs,
                            std::string& error) {
    std::ifstream in(listingFile, std::ios::binary);
    if (!in) {
        error = kUnavailable;
        return false;
    }
    std::string line;
    bool marked = false;
    while (std::getline(in, line)) {
        // Dropping a trailing CR lets output with CR LF line ends still match the marker exactly.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Lines before the marker are skipped, so any other output ahead of it is ignored.
        if (line == "KELVANE_PRODUCER_DEPS 1") {
            marked = true;
            break;
        }
    }
    if (!marked) {
        error = kUnavailable;
        return false;
    }
    // Everything after the marker is parsed as one text, so paths may share a line or span
    // several.
    std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only bad() counts as a failure, because reading to the end always sets eof.
    if (in.bad()) {
        error = kIncomplete;
        return false;
    }

    // Keying by file name refuses two dependencies with the same name and sorts the inputs by
    // name, whatever the listing order.
    std::map<std::string, std::filesystem::path> byFileName;
    std::size_t at = 0;
    std::string text;
    for (;;) {
        Token token = nextPath(rest, at, text);
        if (token == Token::End) break;
        if (token == Token::Broken) {
            error = kIncomplete;
            return false;
        }
        std::filesystem::path path(text);
        // A relative path is resolved against the folder the translator ran in.
        if (!path.is_absolute()) path = workingDirectory / path;
        // "lib/a.so" and "/x/a.so" both key "a.so" and are refused; the same path listed twice is
        // refused too.
        if (!byFileName.emplace(slashText(path.filename()), path).second) {
            error = "ambiguous translator dependency identity";
            return false;
        }
    }
    if (byFileName.empty()) {
        error = "empty translator dependency identity";
        return false;
    }
    // Nothing is appended until every check has passed, so a failed parse leaves `inputs` as it
    // was.
    inputs.push_back({"translator", translator, std::nullopt});
    for (const auto& [fileName, path] : byFileName)
        inputs.push_back({"translator-dependency/" + fileName, path, std::nullopt});
    return true;
}

}  // namespace detail

bool translatorInputs(const std::filesystem::path& translator, const std::filesystem::path& workingDirectory,
                      const std::filesystem::path& listingFile, std::vector<CacheInput>& inputs, std::string& error,
                      const std::atomic<bool>* cancel) {
    std::error_code ignored;
    // Removing the old listing first means a run that writes none leaves no file to parse, not an
    // earlier run's file.
    std::filesystem::remove(listingFile, ignored);
    ProcessResult result = runProcess(translator, {"--producer-dependencies"}, workingDirectory, listingFile, cancel);
    // A failed start and a nonzero exit both read as "unavailable", the same as a missing marker.
    if (!result.error.empty() || result.exitCode != 0) {
        error = kUnavailable;
        return false;
    }
    return detail::parseTranslatorListing(translator, workingDirectory, listingFile, inputs, error);
}

}  // namespace verdax::setup
