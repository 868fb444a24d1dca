#pragma once

// A VU micro-mode interpreter for the demo's microcode, written from the instruction descriptions (the published
// VU micro-mode layout) and sharing nothing with the lifter or with the arithmetic helpers the lifted code uses.
// It runs a program pair after pair with every result available to the next pair, which is what the hardware's
// stalls give a program that waits for its results, as the demo's programs do; when both halves of a pair write
// the same vector register, the upper half's result wins and the lower half's write is dropped. The game's
// conformance part checks every lifted function against it.

#include <cstddef>
#include <cstdint>
#include <string>

namespace verdax::game {

struct VuMachine {
    float vf[32][4] = {};
    uint16_t vi[16] = {};
    float acc[4] = {};
    float i = 0, q = 0;
    uint32_t clip = 0;  // the last four 6-bit judgements
    uint32_t top = 0;   // the double-buffer base XTOP reads
    uint32_t kicks = 0;
    uint16_t lastKick = 0;
    uint32_t pc = 0;  // after a run: the pair behind the last one that ran
};

// Runs the program at pc in `code` (micro memory of `codeSize` bytes) on `data` (16 KiB for VU1, 4 KiB for VU0)
// until the pair after an E-bit pair has run or, when stopAt is not ~0u, until pc reaches stopAt. False with
// error set for an instruction the interpreter does not know or a program that does not end.
bool interpretVu(VuMachine& m, const uint8_t* code, std::size_t codeSize, uint8_t* data, bool vu0, uint32_t stopAt,
                 std::string& error);

}  // namespace verdax::game
