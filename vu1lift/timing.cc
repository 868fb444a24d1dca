/*
 * Turns the register usage of one upper/lower instruction pair into the timing record the runtime
 * uses. pairTiming combines upperUsage and lowerUsage into VF-lane, VI and accumulator reads,
 * writes with the latency after which each resource is ready, and flags for FDIV, EFU, Q/P waits,
 * XGKICK and old VI values seen by a branch. timingInitializer prints that record as a brace
 * initializer in PairTiming's field order, leaving out the reads and writes vectors.
 */
#include "vu1lift/timing.h"

#include <algorithm>
#include <set>

#include "vu1lift/decode.h"
#include "vu1lift/text.h"

namespace verdax::vu1lift {

namespace {

// Mask bit 8 is lane x (lane 0) down to bit 1 for lane w. Each set lane becomes resource 4 * reg +
// lane; for example, reg 3 with mask 0xA (x and z) gives ids 12 and 14.
void appendLaneWrites(PairTiming& t, uint32_t reg, uint32_t mask, uint32_t latency) {
    for (uint32_t lane = 0; lane < 4; ++lane)
        if (mask & (8u >> lane)) t.writes.emplace_back(4 * reg + lane, latency);
}

template <std::size_t N>
std::string array(const std::array<uint32_t, N>& values) {
    std::vector<std::string> parts;
    for (uint32_t v : values) parts.push_back(std::to_string(v));
    return "{" + join(parts, ", ") + "}";
}

}  // namespace

PairTiming pairTiming(uint32_t lower, uint32_t upper) {
    const Usage u = upperUsage(upper);
    const Usage l = (upper & kUpperIBit) ? Usage{} : lowerUsage(lower);
    PairTiming t;

    // readRegs and readMasks keep at most four entries, upper half first. VF0 and empty masks are
    // skipped, and further entries are dropped.
    std::size_t slot = 0;
    for (const Usage* half : {&u, &l})
        for (const auto& [reg, mask] : half->vfReads)
            if (reg && mask && slot < 4) {
                t.readRegs[slot] = reg;
                t.readMasks[slot] = mask;
                ++slot;
            }

    // When both halves write the same VF register, only the upper write is recorded.
    if (l.vfWriteReg && l.vfWriteReg != u.vfWriteReg) {
        t.vfWriteRegs[0] = l.vfWriteReg;
        t.vfWriteMasks[0] = l.vfWriteMask;
        t.vfWriteLatencies[0] = static_cast<uint32_t>(l.latency);
        appendLaneWrites(t, l.vfWriteReg, l.vfWriteMask, t.vfWriteLatencies[0]);
    }
    if (u.vfWriteReg) {
        t.vfWriteRegs[1] = u.vfWriteReg;
        t.vfWriteMasks[1] = u.vfWriteMask;
        t.vfWriteLatencies[1] = static_cast<uint32_t>(u.latency);
        appendLaneWrites(t, u.vfWriteReg, u.vfWriteMask, t.vfWriteLatencies[1]);
    }

    // A lower op with its own VI latency (LQI and LQD have 1 against a VF latency of 4) uses it;
    // otherwise VI writes take the op latency.
    t.viLatency = static_cast<uint32_t>(l.viLatency ? l.viLatency : l.latency);
    // Bit 0 is masked off, so VI0 never appears as a written or read resource.
    t.viWrites = l.viWrites & 0xFFFEu;
    for (uint32_t n = 1; n < 16; ++n)
        if (t.viWrites & (1u << n)) t.writes.emplace_back(kViResourceBase + n, t.viLatency);
    for (uint32_t lane = 0; lane < 4; ++lane)
        if (u.accWrite & (8u >> lane)) t.writes.emplace_back(kAccResourceBase + lane, 1);

    for (const auto& write : t.writes) t.maxLatency = std::max(t.maxLatency, write.second);
    // viWriteReg is the lowest written VI register, or 0 if there is none.
    for (uint32_t n = 1; n < 16 && !t.viWriteReg; ++n)
        if (t.viWrites & (1u << n)) t.viWriteReg = n;
    // The FDIV, EFU and XGKICK flags come from the unit, so DIV, SQRT, RSQRT and WAITQ all set
    // kTimingFdiv; the wait flags come only from WAITQ and WAITP.
    if (l.unit == Unit::Fdiv) t.flags |= kTimingFdiv;
    if (l.unit == Unit::Efu) t.flags |= kTimingEfu;
    if (l.waitQ) t.flags |= kTimingWaitQ;
    if (l.waitP) t.flags |= kTimingWaitP;
    if (l.unit == Unit::Kick) t.flags |= kTimingXgkick;
    if (l.oldViToBranch) t.flags |= kTimingOldViToBranch;

    t.viReads = (u.viReads | l.viReads) & 0xFFFEu;
    t.accRead = u.accRead | l.accRead;
    t.accWrite = u.accWrite;
    std::set<uint32_t> reads;
    for (const Usage* half : {&u, &l})
        for (const auto& [reg, mask] : half->vfReads)
            if (reg)
                for (uint32_t lane = 0; lane < 4; ++lane)
                    if (mask & (8u >> lane)) reads.insert(4 * reg + lane);
    for (uint32_t n = 1; n < 16; ++n)
        if (t.viReads & (1u << n)) reads.insert(kViResourceBase + n);
    for (uint32_t lane = 0; lane < 4; ++lane)
        if (t.accRead & (8u >> lane)) reads.insert(kAccResourceBase + lane);
    t.reads.assign(reads.begin(), reads.end());
    return t;
}

std::string timingInitializer(const PairTiming& t) {
    return "{" + array(t.readRegs) + ", " + array(t.readMasks) + ", " + F("0x%04x, 0x%04x, ", t.viReads, t.viWrites) +
        std::to_string(t.accRead) + ", " + std::to_string(t.accWrite) + ", " + array(t.vfWriteRegs) + ", " +
        array(t.vfWriteMasks) + ", " + array(t.vfWriteLatencies) + ", " + std::to_string(t.viLatency) + ", " +
        std::to_string(t.maxLatency) + ", " + std::to_string(t.viWriteReg) + ", " + std::to_string(t.flags) + "}";
}

}  // namespace verdax::vu1lift
