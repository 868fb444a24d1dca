#pragma once

// The translated game code's part of the conformance run: the main executable's library on inputs the scenes do
// not give it (divisions by zero and overflow, both signs, rounding ties, saturation, unaligned copies, long names),
// and whole playthroughs from other seeds and from a broken state, so the scenes take the paths one playthrough
// misses (ties in the turn order, the other actions and statuses, the game's error path). The game calls the
// translated functions, the host reference the host build of the same C source; the game compares the digest with
// the host build's (host_reference.h).

#include <cstdint>
#include <vector>

#include "guest_cases.h"

namespace verdax::game {

enum EeFunction : uint32_t {
    kFxDiv,
    kFxSqrt,
    kFxAtan2,
    kFxSin,
    kFloatBits,
    kFxFromFloatBits,
    kRngRange,
    kCopyBytes,
    kFormatDecimal,
    kFormatHex,
    kJoinName,
    kVecNormalize,
    kMemset,         // its result, the buffer's address, is not compared: the host's differs
    kGamePlay,       // game_init(buffer 0, seed), then game_main(buffer 0)
    kGameFromState,  // game_init(buffer 0, seed), its state word set to the third argument, then game_main
    kEeFunctionCount,
};

// The translated function's name (for the two playthroughs: game_main).
const char* eeFunctionName(uint32_t function);

// The struct game buffer of the playthroughs: larger than the game's struct on either machine.
constexpr uint32_t kGameBufferSize = 4096;

std::vector<GuestCase> eeCases();

}  // namespace verdax::game
