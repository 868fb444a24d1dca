#pragma once

// A VU micro-mode interpreter for the demo's microcode, written from the instruction descriptions (the published
// VU micro-mode layout) and sharing nothing with the lifter or with the arithmetic helpers the lifted code uses.
// It runs a program pair after pair and counts cycles as the instruction descriptions give them: a pair issues
// one cycle after the one before, later when a register lane it reads is not ready yet (an FMAC result after 4
// cycles, a load after 4, an integer result after 1, the accumulator after 1), and a division-unit instruction
// (DIV, WAITQ) waits for a division still on its way, whose result reaches Q 7 cycles after it issued. When both
// halves of a pair write the same vector register, the upper half's result wins and the lower half's write is
// dropped. FMAC operations (ADD, SUB, MUL, MADD, MSUB in all their forms, OPMULA, OPMSUB) set the MAC and status
// flags, a division sets the status flag's invalid and divide-by-zero bits when it reaches Q; MAX, MINI, ABS, FTOI,
// ITOF, CLIP and the lower unit's moves leave them. The game's conformance part checks every lifted function against
// it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace verdax::game {

constexpr uint32_t kStatusInvalid = 1u << 4, kStatusDivide = 1u << 5;

struct VuMachine {
    float vf[32][4] = {};
    uint16_t vi[16] = {};
    float acc[4] = {};
    float i = 0, q = 0;
    uint32_t clip = 0;  // the last four 6-bit judgements
    uint32_t mac = 0;     // zero, sign, underflow, overflow nibbles (bits 0, 4, 8, 12 up), lane x the top bit of each
    uint32_t status = 0;  // zero, sign, underflow, overflow, invalid, divide by zero; their sticky copies 6 bits up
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
    uint32_t qFlags = 0;  // the status bits (invalid, divide by zero) the division on its way sets when it arrives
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

// Whether a lower word (of a pair without the I bit) is a branch or jump, whose next pair is its delay slot.
bool vuBranch(uint32_t lowerWord);

// Places a run counts as it reaches them: the pcs where a reset asked for while the program runs is noticed.
// A pair counts when the run reaches it by its own pc (not as the delay slot of a branch, taken or not, or of the
// end), before it issues; with stopAt non-zero the run stops there the stopAt-th time.
struct VuMarks {
    std::vector<uint32_t> pcs;  // ascending
    uint32_t stopAt = 0;
    uint32_t reached = 0;  // after the run: how many times it reached a marked pair
};

// Runs the program at pc in `code` (micro memory of `codeSize` bytes) on `data` (16 KiB for VU1, 4 KiB for VU0)
// until the pair after an E-bit pair has run or, when stopAt is not ~0u, until pc reaches stopAt. False with
// error set for an instruction the interpreter does not know or a program that does not end. With marks, it also
// counts the marked pairs it reaches and stops at the one marks asks for.
bool interpretVu(VuMachine& m, const uint8_t* code, std::size_t codeSize, uint8_t* data, bool vu0, uint32_t stopAt,
                 std::string& error, VuTrace* trace = nullptr, VuMarks* marks = nullptr);

}  // namespace verdax::game
