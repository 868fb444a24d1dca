#pragma once

// The lines of a timing record as the tests look at them, read by the timing library's own strict line
// reader: a line it refuses fails the test.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "timing/timing_check.h"

namespace verdax::testing {

using kelvane::timing::TimingLine;

inline std::vector<TimingLine> timingLines(const std::string& record) {
    std::vector<TimingLine> lines;
    std::istringstream in(record);
    for (std::string text; std::getline(in, text);) {
        TimingLine line;
        std::string error;
        if (kelvane::timing::parseTimingLine(text, line, error))
            lines.push_back(std::move(line));
        else
            ADD_FAILURE() << "timing line " << text << ": " << error;
    }
    return lines;
}

// A field of the line, or one of its counts as decimal text; "" when it has neither.
inline std::string member(const TimingLine& line, const std::string& name) {
    if (auto field = line.fields.find(name); field != line.fields.end()) return field->second;
    if (auto count = line.counts.find(name); count != line.counts.end()) return std::to_string(count->second);
    return {};
}

}  // namespace verdax::testing
