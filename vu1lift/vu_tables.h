#pragma once

// The port's tables of the supported disc's microcode: which segments it lifts, where their bytes lie in
// the installed files, what those bytes must hash to, and under which image hashes the game was seen to
// run each function. Their rows are release data (release/vu_*.table), compiled in.
#include <cstdint>
#include <span>

namespace verdax::vu1lift {

// Where some bytes of an image come from: `length` bytes at `fileOffset` of `file` (in the executable's
// folder; null for the executable itself) go to `imageOffset`.
struct RangePiece {
    uint32_t imageOffset;
    uint32_t fileOffset;
    uint32_t length;
    const char* file;
};

// One checked range: the pairs entry..last of the image named by `imageKey`, filled from its pieces,
// must have the SHA-256 `digest` (of the bytes from entry to last + 8).
struct Range {
    const char* imageKey;
    uint32_t entry;
    uint32_t last;
    const char* label;
    const RangePiece* pieces;
    uint32_t pieceCount;
    const char* digest;
};

struct Vu1Segment {
    const char* imageKey;
    uint32_t entry;
    uint32_t last;
    const char* label;
};

// A function seen running under a whole-image hash.
struct ObservedRegistration {
    uint64_t hash;
    uint32_t pc;
    const char* label;
};

// The VU1 segment table, in processing order.
std::span<const Vu1Segment> vu1Segments();
// The VU1 range table: a row per segment and one per flush function.
std::span<const Range> vu1Ranges();
// VU0_RANGES.
std::span<const Range> vu0Ranges();
std::span<const ObservedRegistration> observedRegistrations();

// The disc's identity and the lookup constants shared with the game runtime.
struct VuReleaseConstants {
    const char* executableSha256;
    const char* overlaySha256;  // "ZID_00.IRU"
    const char* flushImageKey;
    uint64_t flushFootprint;
    uint64_t footprintBasis;
};
const VuReleaseConstants& vuReleaseConstants();

constexpr uint32_t kVu1ImageSize = 16384, kVu0ImageSize = 4096;

}  // namespace verdax::vu1lift
