#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "demo/kel_vane/ee_translate.h"
#include "demo/kel_vane/function_map.h"

namespace verdax::demo::kelvane {

struct OutputFile {
    std::string name;  // file name inside the output folder
    std::string text;
};

// Functions per generated source file.
inline constexpr size_t kFunctionsPerFile = 16;

// Everything a profile's translation writes: "<profile>_functions.h" (declarations and the statement vocabulary),
// "<profile>_functions_<n>.cpp" (the translated functions, kFunctionsPerFile to a file) and "<profile>_module.cpp"
// (the ee::Module that registers them). translated holds one definition per function, in map order. source names
// the input file in the generated comments.
std::vector<OutputFile> profileFiles(const std::string& profile, const std::string& source,
                                     const std::vector<MapFunction>& functions,
                                     const std::vector<std::string>& translated, const ProfileImage& image);

}  // namespace verdax::demo::kelvane
