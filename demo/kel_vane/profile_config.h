#pragma once

#include <cstdint>
#include <string>

namespace verdax::demo::kelvane {

// One translation profile, as its configuration file gives it.
struct ProfileConfig {
    std::string name;         // [profile] name: lower-case letters, digits, '_'
    std::string input;        // the game file
    std::string functionMap;  // "ghidra_output": the function map of the file
    std::string output;       // the folder every generated file goes into
    uint64_t fileOffset = 0;  // [image]: where the image starts in the input file,
    uint32_t address = 0;     //          where it is loaded,
    uint32_t size = 0;        //          its length in bytes
};

// Reads and checks the configuration file; relative paths in it stay relative (to the working folder).
bool readProfileConfig(const std::string& path, ProfileConfig& config, std::string& error);

}  // namespace verdax::demo::kelvane
