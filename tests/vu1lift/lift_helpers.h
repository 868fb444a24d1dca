#pragma once

// Lifting test programs and finding whole lines in the generated text.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/vu1lift/vu_asm.h"
#include "vu1lift/decode.h"
#include "vu1lift/vu1_translator.h"

using Lines = std::vector<std::string>;

inline Lines splitLines(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline Lines lift(const vuasm::Program& p, uint32_t entry = 0, bool staticRegions = true, bool vu0 = false) {
    verdax::vu1lift::Vu0ModeScope mode(vu0);
    return splitLines(verdax::vu1lift::translateSegment(p.image, entry, "f", staticRegions));
}

// The index of the first line equal to `line` at or after `from`, or -1.
inline long lineIndex(const Lines& lines, const std::string& line, long from = 0) {
    auto found = std::find(lines.begin() + std::min<long>(from, static_cast<long>(lines.size())), lines.end(), line);
    return found == lines.end() ? -1 : found - lines.begin();
}

inline bool hasLine(const Lines& lines, const std::string& line) { return lineIndex(lines, line) >= 0; }

inline bool anyLineContains(const Lines& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// The lines between the pair comment "    // <pc>" (or its branch/delay forms) and the next comment.
inline Lines pairLines(const Lines& lines, const std::string& comment) {
    Lines result;
    long at = lineIndex(lines, comment);
    if (at < 0) return result;
    for (long i = at + 1; i < static_cast<long>(lines.size()); ++i) {
        if (lines[i].rfind("    // ", 0) == 0 || lines[i] == "done:;") break;
        result.push_back(lines[i]);
    }
    return result;
}
