#pragma once

// Helpers for tests that take ISO 9660 images apart: sample bytes and the places of the fields they break.

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/iso_maker.h"
#include "tests/support/test_files.h"

namespace verdax::testing {

namespace fs = std::filesystem;

// Location of the root directory record inside the primary volume descriptor.
inline constexpr std::size_t rootRecordOffset = 16 * 2048 + 156;

inline std::uint32_t le32At(const std::string& bytes, std::size_t offset) {
    return std::uint32_t(std::uint8_t(bytes[offset])) | std::uint32_t(std::uint8_t(bytes[offset + 1])) << 8 |
        std::uint32_t(std::uint8_t(bytes[offset + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[offset + 3])) << 24;
}

inline void putLe32(std::string& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = char(value >> (8 * i));
}

}  // namespace verdax::testing
