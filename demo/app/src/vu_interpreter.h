#pragma once

// A VU micro-mode interpreter for the demo's microcode, written from the instruction descriptions (the published
// VU micro-mode layout) and sharing nothing with the lifter or with the arithmetic helpers the lifted code uses.
// It runs a program pair after pair and counts cycles as the instruction descriptions give them: a pair issues
// one cycle after the one before, later when a register lane it reads is not ready yet (an FMAC result after 4
// cycles, a load after 4, an integer result after 1, the accumulator after 1), and a division-unit instruction
// (DIV, WAITQ) waits for a division still on its way, whose result reaches Q 7 cycles after it issued. When both
// halves of a pair write the same vector register, the upper half's result wins and the lower half's write is
// dropped. The game's conformance part checks every lifted function against it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

    // Timing: the cycle the next pair issues at at the earliest, and the cycle at which each register lane
    // becomes readable (vector lane 4 * register + lane, integer register 128 + register, accumulator lane
    // 144 + lane); a division result on its way to Q.
    static constexpr int kSlots = 148;
    uint64_t cycle = 0;
    uint64_t ready[kSlots] = {};
    bool qComing = false;
    float qNext = 0;
    uint64_t qAt = 0;
    uint64_t horizon = 0;  // the latest cycle at which a result of the run becomes readable
    // An integer result that a branch in the very next pair does not see yet: whether the pair that ran last left
    // one, its register and the value such a branch reads (the register's value before that pair).
    bool branchOld = false;
    uint32_t branchReg = 0;
    uint16_t branchValue = 0;
};

// What a run read from before it started, and when each pair first issued: the places where a result still on
// its way from before the run makes the program wait.
struct VuTrace {
    struct Read {
        int slot;        // as VuMachine::ready
        uint32_t pc;     // the pair that read it
        uint64_t cycle;  // the cycle the pair issued at
    };
    std::vector<Read> inputs;                           // first reads of slots the run had not written yet
    std::vector<std::pair<uint32_t, uint64_t>> issues;  // each pair's first issue: pc, cycle
    std::vector<uint64_t> readyAt[VuMachine::kSlots];   // every cycle each lane was made readable at, in order
};

// Runs the program at pc in `code` (micro memory of `codeSize` bytes) on `data` (16 KiB for VU1, 4 KiB for VU0)
// until the pair after an E-bit pair has run or, when stopAt is not ~0u, until pc reaches stopAt. False with
// error set for an instruction the interpreter does not know or a program that does not end.
bool interpretVu(VuMachine& m, const uint8_t* code, std::size_t codeSize, uint8_t* data, bool vu0, uint32_t stopAt,
                 std::string& error, VuTrace* trace = nullptr);

}  // namespace verdax::game
