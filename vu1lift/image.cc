/*
 * Reads VU instruction pairs from a byte image; each pair is two little-endian 32-bit words, and a
 * read past the image end throws.
 */
#include "vu1lift/image.h"

#include "vu1lift/text.h"

namespace verdax::vu1lift {

namespace {
uint32_t word(const Image& image, std::size_t at) {
    return uint32_t{image[at]} | uint32_t{image[at + 1]} << 8 | uint32_t{image[at + 2]} << 16 |
        uint32_t{image[at + 3]} << 24;
}
}  // namespace

// The 64-bit sum keeps pc + 8 from wrapping.
bool pairInImage(const Image& image, uint64_t pc) { return pc + 8 <= image.size(); }

PairWords readPair(const Image& image, uint32_t pc) {
    if (!pairInImage(image, pc)) fail(F("VU code read outside the image at %04x", pc));
    return {word(image, pc), word(image, pc + 4)};
}

}  // namespace verdax::vu1lift
