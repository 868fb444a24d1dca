// The recompiler's progress lines on arbitrary bytes, read by our parser and, as an independent
// reading of the same four patterns, by the standard library's regular expressions. Both must agree on
// whether a line counts and on what it says.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>

#include "setup/translate/codegen.h"

namespace {

std::optional<verdax::setup::CodegenProgress> withRegex(const std::string& line) {
    static const std::regex stage("\"stage\":\"([a-z_]+)\"");
    static const std::regex event("\"event\":\"(begin|progress)\"");
    static const std::regex done("\"done\":([0-9]+)");
    static const std::regex total("\"total\":([0-9]+)");
    if (line.rfind("[setup-timing] ", 0) != 0) return std::nullopt;
    std::smatch s, e, d, t;
    if (!std::regex_search(line, s, stage) || !std::regex_search(line, e, event)) return std::nullopt;
    verdax::setup::CodegenProgress progress{"main", s[1], 0, 0};
    try {
        if (std::regex_search(line, d, done)) progress.done = std::stoull(d[1]);
        if (std::regex_search(line, t, total)) progress.total = std::stoull(t[1]);
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
    if (progress.total != 0 && progress.total < progress.done) return std::nullopt;
    return progress;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    verdax::setup::CodegenProgress ours;
    const bool counted = verdax::setup::detail::parseProgressLine("main", line, ours);
    // The library's matcher recurses once per character matched, so long lines are left to the
    // parser alone; they are also what the corpus replay feeds it.
    if (size > 2048) return 0;
    const std::optional<verdax::setup::CodegenProgress> theirs = withRegex(line);
    if (counted != theirs.has_value()) std::abort();
    if (counted &&
        (ours.profile != "main" || ours.stage != theirs->stage || ours.done != theirs->done ||
         ours.total != theirs->total))
        std::abort();
    return 0;
}
