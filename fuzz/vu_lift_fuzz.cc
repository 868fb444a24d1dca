// Arbitrary micro-memory images against the VU lifter: reachability, successors and whole-segment
// translation. Refusals are runtime errors with a message; anything else (a crash, another exception,
// a sanitizer report) is a fault.
//
// Byte 0 selects the mode: bit 0 VU0 (4 KiB image) instead of VU1 (16 KiB), bit 1 static regions,
// bit 2 keeps an unaligned entry. Bytes 1..2 are the entry pc (little-endian). The rest is the image
// from pc 0; pairs past the input hold an E-bit NOP so stray flows end.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "vu1lift/decode.h"
#include "vu1lift/reach.h"
#include "vu1lift/vu1_translator.h"

namespace lift = verdax::vu1lift;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const bool vu0 = data[0] & 1, regions = data[0] & 2, unaligned = data[0] & 4;
    const std::size_t imageSize = vu0 ? 4096 : 16384;
    uint32_t entry = (data[1] | data[2] << 8) & (imageSize - 1);
    if (!unaligned) entry &= ~7u;
    lift::Image image(imageSize);
    for (std::size_t pc = 0; pc < imageSize; pc += 8) {
        const uint32_t words[2] = {0x8000033Cu, 0x400002FFu};
        std::memcpy(image.data() + pc, words, sizeof words);
    }
    std::memcpy(image.data(), data + 3, std::min(size - 3, imageSize));

    lift::Vu0ModeScope mode(vu0);
    try {
        const lift::Reachability reach = lift::findReachableWithCalls(image, entry);
        lift::pairSuccessors(image, reach.pcs, reach.calls ? &*reach.calls : nullptr);
    } catch (const std::runtime_error&) {
        return 0;
    }
    try {
        lift::translateSegment(image, entry, "fuzz", regions);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
