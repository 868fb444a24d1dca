#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace verdax::demo::kelvane {

// One row of a function map: a function of the image, and the FNV-1a digest of its bytes as the map was made.
struct MapFunction {
    std::string name;
    uint32_t address = 0;
    uint32_t size = 0;
    uint64_t digest = 0;
};

// The header line of every function map.
inline constexpr const char* kFunctionMapHeader = "name,address,size,fnv1a64";

// Reads a function map: the header line, then "name,address,size,digest" rows (address and size decimal or
// 0x-hexadecimal, the digest 16 hexadecimal digits); empty lines are skipped. The rows come back in ascending
// address order; overlapping or misaligned functions are refused.
bool readFunctionMap(const std::string& path, std::vector<MapFunction>& functions, std::string& error);

// Checks the functions against the image they are meant to describe: each inside it, its bytes as digested.
bool checkFunctions(const std::vector<MapFunction>& functions, const std::vector<uint8_t>& image, uint32_t address,
                    const std::string& input, std::string& error);

uint64_t fnv1a64(const uint8_t* bytes, size_t size);

}  // namespace verdax::demo::kelvane
