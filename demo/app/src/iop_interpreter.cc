// One R3000A instruction on the frame the lifted code also works on, with the same conventions: a load's value
// waits in the frame's pending load until the next instruction has run (and is dropped when that instruction
// writes the same register), a taken branch leaves its target pending until its delay slot has run.
#include <cstdio>

#include "iop_machine.h"

namespace verdax::game {

namespace {

using plx::iop::IopNativeFrame;

// These tables are indexed by the address's low two bits. The mask keeps the part of the old
// register the load leaves alone, and the shift places the memory word. At offset 1, LWL gives
// (old & 0x0000FFFF) | (m << 16).
constexpr uint32_t kLwlMask[4] = {0x00FFFFFFu, 0x0000FFFFu, 0x000000FFu, 0x00000000u};
constexpr uint32_t kLwlShift[4] = {24u, 16u, 8u, 0u};
constexpr uint32_t kLwrMask[4] = {0x00000000u, 0xFF000000u, 0xFFFF0000u, 0xFFFFFF00u};
constexpr uint32_t kLwrShift[4] = {0u, 8u, 16u, 24u};

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Merges the high bytes of the register into the aligned memory word. At shift 1, the old word's
// upper half is kept and the value's top two bytes go into the lower half. Shift 3 stores the
// whole word.
uint32_t swl(uint32_t old, uint32_t value, uint32_t shift) {
    switch (shift) {
    case 0u: return (old & 0xFFFFFF00u) | (value >> 24u);
    case 1u: return (old & 0xFFFF0000u) | (value >> 16u);
    case 2u: return (old & 0xFF000000u) | (value >> 8u);
    default: return value;
    }
}

// The mirror of swl. At shift 1, the old word's low byte is kept and the value's low three bytes
// fill the rest. Shift 0 stores the whole word.
uint32_t swr(uint32_t old, uint32_t value, uint32_t shift) {
    switch (shift) {
    case 0u: return value;
    case 1u: return (old & 0x000000FFu) | (value << 8u);
    case 2u: return (old & 0x0000FFFFu) | (value << 16u);
    default: return (old & 0x00FFFFFFu) | (value << 24u);
    }
}

// What one instruction does to the registers, collected before any of it takes effect.
struct Effect {
    // Register 0 doubles as "no write", which is harmless since $zero is never written.
    uint32_t written = 0;  // register written now (0: none)
    uint32_t value = 0;
    bool load = false;  // a load: its value becomes the pending load of `loadReg`
    uint32_t loadReg = 0, loadValue = 0;
    bool branch = false, taken = false;
    uint32_t target = 0;
};

}  // namespace

// Executes the instruction at frame.pc. It first decodes and collects the register effects, then
// commits them in the order the lifted code expects: the register write, then the previous pending
// load, then the new pending load, then the pc. It returns false with an error naming the pc.
// Memory stores, HI/LO and cop0 writes take effect at once.
bool interpretOne(IopMachine& machine, std::string& error) {
    IopNativeFrame& f = machine.frame;
    auto& memory = machine.memory;
    const uint32_t pc = f.pc;
    const bool inDelaySlot = f.branchPending;
    auto fail = [&](const std::string& what) {
        error = what + " at IOP " + hex(pc);
        return false;
    };
    if (pc & 3u) return fail("misaligned instruction");
    // Outside a delay slot, an address holding an import stub completes the import instead of
    // being decoded. completeImport is left to update the frame.
    if (!inDelaySlot) {
        const int32_t import = importStubAt(memory, pc);
        if (import >= 0) {
            completeImport(machine, static_cast<uint32_t>(import));
            return true;
        }
    }

    const uint32_t word = memory.read32(pc);
    const uint32_t op = word >> 26, rs = (word >> 21) & 31, rt = (word >> 16) & 31, rd = (word >> 11) & 31,
                   sa = (word >> 6) & 31, function = word & 63;
    const uint32_t S = f.gpr[rs], T = f.gpr[rt];
    const uint32_t zimm = word & 0xFFFFu;
    // simm is sign-extended: 0xFFFC becomes 0xFFFFFFFC, that is -4. zimm is zero-extended, for the
    // logical immediates.
    const uint32_t simm = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(word & 0xFFFFu)));
    const uint32_t address = S + simm;
    // Opcodes 32 to 46 are the loads and stores. They are counted before they run.
    if (op >= 32 && op <= 46) ++machine.counters.interpretedAccesses;
    Effect e;
    auto set = [&](uint32_t reg, uint32_t value) {
        e.written = reg;
        e.value = value;
    };
    auto load = [&](uint32_t reg, uint32_t value) {
        e.load = true;
        e.loadReg = reg;
        e.loadValue = value;
    };
    auto branch = [&](bool taken, uint32_t target) {
        e.branch = true;
        e.taken = taken;
        e.target = target;
    };
    // ADD, SUB and ADDI are computed in 64 bits. For example, 0x7FFFFFFF + 1 gives 2^31, which is
    // above INT32_MAX, so the call fails and leaves rd unwritten.
    auto overflow = [](int64_t r) { return r > INT32_MAX || r < INT32_MIN; };

    switch (op) {
    case 0:
        switch (function) {
        case 0: set(rd, T << sa); break;
        case 2: set(rd, T >> sa); break;
        case 3: set(rd, static_cast<uint32_t>(static_cast<int32_t>(T) >> sa)); break;
        case 4: set(rd, T << (S & 31u)); break;
        case 6: set(rd, T >> (S & 31u)); break;
        case 7: set(rd, static_cast<uint32_t>(static_cast<int32_t>(T) >> (S & 31u))); break;
        case 8: branch(true, S); break;
        case 9:
            set(rd, pc + 8);  // rd 0 links nothing, as on the R3000A
            branch(true, S);
            break;
        // SYSCALL is only counted, and execution goes on with the next instruction.
        case 12: ++machine.counters.syscalls; break;
        case 13: return fail("BREAK");
        case 16: set(rd, f.hi); break;
        case 17: f.hi = S; break;
        case 18: set(rd, f.lo); break;
        case 19: f.lo = S; break;
        case 24: {
            // The signed 64-bit product is split: the low word goes to LO and the high word to HI.
            const int64_t m = static_cast<int64_t>(static_cast<int32_t>(S)) * static_cast<int32_t>(T);
            f.lo = static_cast<uint32_t>(m);
            f.hi = static_cast<uint32_t>(static_cast<uint64_t>(m) >> 32);
            break;
        }
        case 25: {
            const uint64_t m = uint64_t{S} * T;
            f.lo = static_cast<uint32_t>(m);
            f.hi = static_cast<uint32_t>(m >> 32);
            break;
        }
        case 26: {
            const int32_t x = static_cast<int32_t>(S), y = static_cast<int32_t>(T);
            // Division by zero gives LO = -1 for a non-negative dividend and LO = 1 for a negative
            // one, with HI = the dividend. INT32_MIN / -1 gives LO = INT32_MIN and HI = 0. This
            // keeps C++ away from its undefined cases.
            if (y == 0) {
                f.lo = x >= 0 ? 0xFFFFFFFFu : 1u;
                f.hi = S;
            } else if (x == INT32_MIN && y == -1) {
                f.lo = S;
                f.hi = 0;
            } else {
                f.lo = static_cast<uint32_t>(x / y);
                f.hi = static_cast<uint32_t>(x % y);
            }
            break;
        }
        case 27:
            if (T == 0) {
                f.lo = 0xFFFFFFFFu;
                f.hi = S;
            } else {
                f.lo = S / T;
                f.hi = S % T;
            }
            break;
        case 32:
        case 34: {
            const int64_t r = function == 32 ? int64_t{static_cast<int32_t>(S)} + static_cast<int32_t>(T)
                                             : int64_t{static_cast<int32_t>(S)} - static_cast<int32_t>(T);
            if (overflow(r)) return fail("arithmetic overflow");
            set(rd, static_cast<uint32_t>(static_cast<int32_t>(r)));
            break;
        }
        case 33: set(rd, S + T); break;
        case 35: set(rd, S - T); break;
        case 36: set(rd, S & T); break;
        case 37: set(rd, S | T); break;
        case 38: set(rd, S ^ T); break;
        case 39: set(rd, ~(S | T)); break;
        case 42: set(rd, static_cast<int32_t>(S) < static_cast<int32_t>(T) ? 1u : 0u); break;
        case 43: set(rd, S < T ? 1u : 0u); break;
        default: return fail("reserved instruction " + hex(word));
        }
        break;
    // REGIMM: rt's low four bits choose BLTZ (0) or BGEZ (1). rt 16 and 17 are the linking forms;
    // for example, 17 >> 1 is 8. The link is written whether or not the branch is taken.
    case 1: {
        const uint32_t kind = rt & 0xFu;
        if (kind > 1) return fail("reserved instruction " + hex(word));
        const bool taken = kind == 0 ? static_cast<int32_t>(S) < 0 : static_cast<int32_t>(S) >= 0;
        if ((rt >> 1) == 8) set(31, pc + 8);
        branch(taken, pc + 4 + (simm << 2));
        break;
    }
    case 2:
    case 3:
        if (op == 3) set(31, pc + 8);
        // The 26-bit index, shifted left by 2, replaces the low 28 bits of the delay slot's
        // address.
        branch(true, ((pc + 4) & 0xF0000000u) | ((word << 2) & 0x0FFFFFFFu));
        break;
    // Offsets are relative to the delay slot. At pc 0x100, simm -1 targets 0x100 + 4 - 4 = 0x100.
    case 4: branch(S == T, pc + 4 + (simm << 2)); break;
    case 5: branch(S != T, pc + 4 + (simm << 2)); break;
    case 6: branch(static_cast<int32_t>(S) <= 0, pc + 4 + (simm << 2)); break;
    case 7: branch(static_cast<int32_t>(S) > 0, pc + 4 + (simm << 2)); break;
    case 8: {
        const int64_t r = int64_t{static_cast<int32_t>(S)} + static_cast<int32_t>(simm);
        if (overflow(r)) return fail("arithmetic overflow");
        set(rt, static_cast<uint32_t>(static_cast<int32_t>(r)));
        break;
    }
    case 9: set(rt, S + simm); break;
    case 10: set(rt, static_cast<int32_t>(S) < static_cast<int32_t>(simm) ? 1u : 0u); break;
    case 11: set(rt, S < simm ? 1u : 0u); break;
    case 12: set(rt, S & zimm); break;
    case 13: set(rt, S | zimm); break;
    case 14: set(rt, S ^ zimm); break;
    case 15: set(rt, zimm << 16); break;
    // MFC0 goes through the pending load. MTC0 writes cop0 at once.
    case 16:  // coprocessor 0: the status register and its neighbours, moved with a load's delay
        if (rs == 0)
            load(rt, machine.cop0[rd]);
        else if (rs == 4)
            machine.cop0[rd] = T;
        else if (rs == 16 && function == 16)
            ;  // RFE: no exception is ever taken here
        else
            return fail("coprocessor 0 instruction " + hex(word));
        break;
    case 32: load(rt, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(memory.read8(address))))); break;
    case 36: load(rt, memory.read8(address)); break;
    case 33:
    case 37: {
        if (address & 1u) return fail("misaligned load");
        const uint16_t h = memory.read16(address);
        load(rt, op == 33 ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(h))) : h);
        break;
    }
    case 35:
        if (address & 3u) return fail("misaligned load");
        load(rt, memory.read32(address));
        break;
    case 34:
    case 38: {
        // The R3000A merges into a load still in flight to the same register, so an LWL/LWR pair works back
        // to back.
        const uint32_t m = memory.read32(address & ~3u);
        const uint32_t shift = address & 3u;
        // With an LWL pending for rt, an LWR merges into that pending value rather than the
        // still-stale register.
        const uint32_t old = f.pendingLoad && f.pendingLoadReg == rt ? f.pendingLoadValue : T;
        load(rt,
             op == 34 ? (old & kLwlMask[shift]) | (m << kLwlShift[shift])
                      : (old & kLwrMask[shift]) | (m >> kLwrShift[shift]));
        break;
    }
    // Stores take effect immediately, unlike loads, which wait one instruction.
    case 40: memory.write8(address, static_cast<uint8_t>(T)); break;
    case 41:
        if (address & 1u) return fail("misaligned store");
        memory.write16(address, static_cast<uint16_t>(T));
        break;
    case 43:
        if (address & 3u) return fail("misaligned store");
        memory.write32(address, T);
        break;
    case 42:
    case 46: {
        // SWL and SWR read the aligned word, merge into it and write it back.
        const uint32_t old = memory.read32(address & ~3u);
        memory.write32(address & ~3u, op == 42 ? swl(old, T, address & 3u) : swr(old, T, address & 3u));
        break;
    }
    default: return fail("instruction " + hex(word) + " outside what the IOP runtime runs");
    }

    // This check comes before any collected register effect is applied.
    if (inDelaySlot && e.branch) return fail("branch in a delay slot");
    // The register write, then the previous load lands unless this instruction wrote its register.
    if (e.written) f.gpr[e.written] = e.value;
    if (f.pendingLoad && f.pendingLoadReg != e.written && f.pendingLoadReg != 0)
        f.gpr[f.pendingLoadReg] = f.pendingLoadValue;
    // A load into $zero is never left pending.
    f.pendingLoad = e.load && e.loadReg != 0;
    f.pendingLoadReg = e.load ? e.loadReg : 0;
    f.pendingLoadValue = e.load ? e.loadValue : 0;
    f.gpr[0] = 0;

    // After a delay slot, execution goes to the saved target. A taken branch first runs pc + 4 as
    // its slot. An untaken branch simply falls through, and no slot is marked pending.
    if (inDelaySlot) {
        f.pc = f.branchTarget;
        f.branchPending = false;
    } else if (e.branch && e.taken) {
        f.pc = pc + 4;
        f.branchPending = true;
        f.branchTarget = e.target;
    } else {
        f.pc = pc + 4;
    }
    return true;
}

}  // namespace verdax::game
