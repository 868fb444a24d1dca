#pragma once

#include <array>
#include <cstdint>

namespace plx::iop::detail {

// Interpolation weights, indexed by the 8 high bits of a voice's 12-bit pitch fraction and its
// three mirrors (255 - i, 256 + i, 511 - i) for the older history samples.
extern const std::array<std::int16_t, 512> kSpu2InterpolationTable;
// The same weights as the voice loop reads them: for fraction index i, the weights of the four history samples,
// oldest first (table[255 - i], table[511 - i], table[256 + i], table[i]).
extern const std::array<std::array<std::int16_t, 4>, 256> kSpu2InterpolationRows;

// ADPCM prediction coefficients (c0, c1) by filter number; filters 5 to 15 predict nothing.
inline constexpr std::int32_t kSpu2AdpcmFilters[16][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

}  // namespace plx::iop::detail
