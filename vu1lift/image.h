#pragma once

#include <cstdint>
#include <vector>

namespace verdax::vu1lift {

using Image = std::vector<uint8_t>;

struct PairWords {
    uint32_t lower = 0;
    uint32_t upper = 0;
};

bool pairInImage(const Image& image, uint64_t pc);
// The pair at pc: lower word at pc, upper word at pc + 4, little-endian. Throws
// "VU code read outside the image at %04x" when the pair does not lie inside the image.
PairWords readPair(const Image& image, uint32_t pc);

}  // namespace verdax::vu1lift
