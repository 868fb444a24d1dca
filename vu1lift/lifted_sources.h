#pragma once

// The generated VU source files: every known segment of the installed disc lifted, with the registration
// tables through which the game runtime finds each function, VU1 also split into compilation units.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace verdax::vu1lift {

// Receives each status line; it may throw to end the generation (the generator returns its message).
using LiftLog = std::function<void(const std::string& line)>;
// Whether a segment (by label) may use static timing regions; empty allows them everywhere.
using StaticRegions = std::function<bool(const std::string& label)>;

// The VU1 source text, and when `units` is given the partitioned file set (file name to text).
bool generateLiftedVu1(const std::filesystem::path& exePath, std::string& source, std::string& error,
                       const LiftLog& log = {}, const StaticRegions& staticRegions = {},
                       std::map<std::string, std::string>* units = nullptr);

// The VU0 source text. Holds the lifter's VU0 mode for the whole call.
bool generateLiftedVu0(const std::filesystem::path& exePath, std::string& source, std::string& error,
                       const LiftLog& log = {}, const StaticRegions& staticRegions = {});

// Splits lifted VU1 segments (label, function text) into units of at most `limit` bytes of functions,
// plus the main file with the declarations, the extras and the registrations, and the list of files.
// Throws "invalid VU1 partition input" or "duplicate VU1 segment".
std::map<std::string, std::string> partitionVu1Sources(const std::string& header,
                                                       const std::vector<std::pair<std::string, std::string>>& segments,
                                                       const std::vector<std::string>& extras,
                                                       const std::string& registrations, std::size_t limit);

// The two fixed flush functions.
const std::string& flushFunctionsText();

}  // namespace verdax::vu1lift
