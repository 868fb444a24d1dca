// The private copy of a profile's recompiler configuration: the release's own file with the three keys
// that name files pointed at the player's copies. The file is otherwise copied line by line, so
// comments, sections and line ends stay as the release wrote them.
#include "setup/cache/cache_key.h"
#include "setup/translate/codegen.h"

namespace verdax::setup {

namespace {

// The key of a "key = value" line: the text before the first "=", without the spaces and tabs that
// end it. Nothing else is trimmed, so an indented or commented key is no key of ours.
std::string_view lineKey(std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return {};
    std::string_view key = line.substr(0, equals);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
    return key;
}

}  // namespace

std::string tomlPath(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string rewriteRecompConfig(const std::string& config, const std::filesystem::path& input,
                                const std::filesystem::path& functionMap, const std::filesystem::path& output) {
    std::string outputText = slashText(output);
    if (outputText.empty() || outputText.back() != '/') outputText += '/';
    const std::string inputLine = "input = " + tomlPath(slashText(input));
    const std::string mapLine = "ghidra_output = " + tomlPath(slashText(functionMap));
    const std::string outputLine = "output = " + tomlPath(outputText);

    std::string rewritten;
    rewritten.reserve(config.size() + 256);
    std::size_t start = 0;
    while (start < config.size()) {
        std::size_t end = config.find('\n', start);
        if (end == std::string::npos) end = config.size();
        const std::string_view line(config.data() + start, end - start);
        const std::string_view key = lineKey(line);
        if (key == "input") {
            rewritten += inputLine;
        } else if (key == "ghidra_output") {
            rewritten += mapLine;
        } else if (key == "output") {
            rewritten += outputLine;
        } else {
            rewritten += line;
        }
        rewritten += '\n';
        start = end + 1;
    }
    return rewritten;
}

}  // namespace verdax::setup
