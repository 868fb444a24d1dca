/*
 * Tracks what each VI register may hold, as a small set of 16-bit values or as unconstrained,
 * across lifted pairs. ViValue::of widens a set larger than kMaxViValues to any. unary and binary
 * apply an operation to every member and wrap each result to 16 bits, and joinValue and joinState
 * merge states where control flow meets. transfer steps a state over one pair and keeps two views:
 * current, and branchView, in which a register whose old value a branch still sees keeps its value
 * from before the pair.
 */
#include "vu1lift/value.h"

#include "vu1lift/decode.h"
#include "vu1lift/text.h"
#include "vu1lift/timing.h"

namespace verdax::vu1lift {

namespace {
// Keeps the low 16 bits and reads them as signed; 0x18000 gives 0x8000, which is -32768.
int16_t wrap16(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value))); }
}  // namespace

ViValue ViValue::of(std::set<int16_t> values) {
    if (values.size() > kMaxViValues) return any();
    return {false, std::move(values)};
}

// VI0 is pinned to 0, and branchView starts equal to current.
ViState initialViState() {
    ViState state;
    state.current[0] = ViValue::of({0});
    state.branchView = state.current;
    return state;
}

ViValue unary(const ViValue& value, const std::function<int32_t(int32_t)>& op) {
    if (value.unconstrained) return ViValue::any();
    std::set<int16_t> result;
    for (int16_t x : value.members) result.insert(wrap16(op(x)));
    return ViValue::of(std::move(result));
}

ViValue binary(const ViValue& a, const ViValue& b, const std::function<int32_t(int32_t, int32_t)>& op) {
    if (a.unconstrained || b.unconstrained) return ViValue::any();
    // The product of the two set sizes bounds the result, so it is checked before enumerating
    // anything.
    if (a.members.size() * b.members.size() > kMaxViValues) return ViValue::any();
    std::set<int16_t> result;
    for (int16_t x : a.members)
        for (int16_t y : b.members) result.insert(wrap16(op(x, y)));
    return ViValue::of(std::move(result));
}

ViValue joinValue(const ViValue& a, const ViValue& b) {
    if (a.unconstrained || b.unconstrained) return ViValue::any();
    std::set<int16_t> result = a.members;
    result.insert(b.members.begin(), b.members.end());
    return ViValue::of(std::move(result));
}

ViState joinState(const ViState& a, const ViState& b) {
    ViState joined;
    for (std::size_t r = 0; r < 16; ++r) {
        joined.current[r] = joinValue(a.current[r], b.current[r]);
        joined.branchView[r] = joinValue(a.branchView[r], b.branchView[r]);
    }
    return joined;
}

ViState transfer(const ViState& before, const Image& image, uint32_t pc) {
    const PairWords pair = readPair(image, pc);
    if (pair.upper & kUpperIBit) return {before.current, before.current};
    const Usage usage = lowerUsage(pair.lower);
    // Bits above 15 come from 5-bit fields naming registers 16-31, which the lifter does not
    // support here.
    if ((usage.viReads | usage.viWrites) & ~0xFFFFu)
        fail(F("noncanonical VI operand unsupported in native-call graph at %04x", pc));

    const ViValues& in = before.current;
    ViValues out = in;
    // Every written VI register first becomes any; the cases below refine only the operations they
    // model.
    for (uint32_t r = 1; r < 16; ++r)
        if (usage.viWrites & (1u << r)) out[r] = ViValue::any();

    const uint32_t w = pair.lower;
    const uint32_t opcode = lowerOpcode(w);
    const uint32_t it = (w >> 16) & 0x1F, is = (w >> 11) & 0x1F, id = (w >> 6) & 0x1F;
    const Lower lower = decodeLower(w, pc);
    // BAL's link register receives (pc + 16) >> 3; for example, pc 0x40 gives 0x50 >> 3 = 10.
    if (opcode == op::BAL && (it & 15)) {
        out[it & 15] = ViValue::of({wrap16(static_cast<int32_t>((pc + 16) >> 3))});
    } else if ((opcode == op::IADDIU || opcode == op::ISUBIU) && it) {
        // The 15-bit immediate takes its high four bits from bits 21-24 and its low eleven from
        // bits 0-10. For example, 1 and 5 give 0x805 = 2053.
        const int32_t imm15 = static_cast<int32_t>((((w >> 21) & 0xF) << 11) | (w & 0x7FF));
        const int32_t sign = opcode == op::IADDIU ? 1 : -1;
        out[it] = unary(in[is], [&](int32_t x) { return x + sign * imm15; });
    } else if (lower.kind == LowerKind::IntegerAlu && lower.mnemonic == "IADDI") {
        if (it) out[it] = unary(in[is], [&](int32_t x) { return x + lower.imm; });
    } else if (lower.kind == LowerKind::IntegerAlu && id) {
        std::function<int32_t(int32_t, int32_t)> fn;
        if (lower.mnemonic == "IADD") fn = [](int32_t a, int32_t b) { return a + b; };
        if (lower.mnemonic == "ISUB") fn = [](int32_t a, int32_t b) { return a - b; };
        if (lower.mnemonic == "IAND") fn = [](int32_t a, int32_t b) { return a & b; };
        if (lower.mnemonic == "IOR") fn = [](int32_t a, int32_t b) { return a | b; };
        out[id] = binary(in[is], in[it], fn);
    }
    // VI0 is pinned back to 0 whatever the cases above wrote.
    out[0] = ViValue::of({0});

    ViState after{out, out};
    const PairTiming timing = pairTiming(pair.lower, pair.upper);
    // For a write whose old value a branch still sees, branchView keeps the register's value from
    // before the pair, while current holds the new one.
    if (timing.viWriteReg && (timing.flags & kTimingOldViToBranch))
        after.branchView[timing.viWriteReg] = in[timing.viWriteReg];
    return after;
}

}  // namespace verdax::vu1lift
