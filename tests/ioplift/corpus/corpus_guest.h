#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "tests/ioplift/corpus/corpus.h"
#include "guests/iop/guest_machines.h"

namespace verdax::ioplift::test {

// A corpus program as a guest: its words at its base, its starting registers, and the data area filled
// with bytes that follow from the seed, so that every engine it runs on sees the same input.
inline GuestProgram guestProgram(const corpus::CorpusProgram& program, uint64_t seed) {
    GuestProgram guest;
    guest.base = program.base;
    guest.words.assign(program.words, program.words + program.count);
    std::copy(program.registers, program.registers + 34, guest.registers);
    guest.end = program.base + program.count * 4u;
    GuestRegion data{corpus::kDataBegin, std::vector<uint8_t>(corpus::kDataSize)};
    uint64_t state = seed;
    for (uint32_t i = 0; i < corpus::kDataSize; i += 8) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const uint64_t bits = state ^ (state >> 29);
        for (uint32_t b = 0; b < 8; ++b) data.bytes[i + b] = static_cast<uint8_t>(bits >> (8 * b));
    }
    guest.data.push_back(std::move(data));
    return guest;
}

}  // namespace verdax::ioplift::test
