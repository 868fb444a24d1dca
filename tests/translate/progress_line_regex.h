#pragma once

// The recompiler's progress-line rules read through the standard library's regular expressions: an
// independent reading of the same four patterns that the parser's tests and its fuzz target compare it
// with. The library's matcher recurses once per character, so it is only fit for short lines.
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>

#include "setup/translate/codegen.h"

namespace verdax::testing {

inline std::optional<setup::CodegenProgress> progressWithRegex(const std::string& profile, const std::string& line) {
    static const std::regex stage("\"stage\":\"([a-z_]+)\"");
    static const std::regex event("\"event\":\"(begin|progress)\"");
    static const std::regex done("\"done\":([0-9]+)");
    static const std::regex total("\"total\":([0-9]+)");
    if (line.rfind("[setup-timing] ", 0) != 0) return std::nullopt;
    std::smatch s, e, d, t;
    if (!std::regex_search(line, s, stage) || !std::regex_search(line, e, event)) return std::nullopt;
    setup::CodegenProgress progress{profile, s[1], 0, 0};
    try {
        if (std::regex_search(line, d, done)) progress.done = std::stoull(d[1]);
        if (std::regex_search(line, t, total)) progress.total = std::stoull(t[1]);
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
    if (progress.total != 0 && progress.total < progress.done) return std::nullopt;
    return progress;
}

}  // namespace verdax::testing
