// The timing statements around each lifted pair, and the static schedule of a straight region.
#include <algorithm>

#include "vu1lift/segment.h"
#include "vu1lift/text.h"

namespace verdax::vu1lift {

namespace {
// Decodes the pair at pc and derives its timing; timingBegin, timingEnd and simulateRegion each
// recompute it from the image rather than sharing one result.
PairTiming timingAt(const Image& image, uint32_t pc) {
    const PairWords pair = readPair(image, pc);
    return pairTiming(pair.lower, pair.upper);
}
}  // namespace

// Builds the statements placed before a pair issues: a stall block over its reads, then the FDIV,
// XGKICK and old-VI lines. It appends (pc, timing) to timingList on every call, so calling it
// twice for one pc records the pair twice.
std::vector<std::string> Segment::timingBegin(uint32_t pc) {
    const PairTiming t = timingAt(image, pc);
    std::vector<std::string> lines;
    const auto known = readyKnown.find(pc);
    std::vector<std::string> terms;
    for (uint32_t id : t.reads) {
        // Reads listed in readyKnown for this pc are left out of the maximum; when every read is
        // known ready, no stall block is emitted at all.
        if (known != readyKnown.end() && known->second.count(id)) continue;
        terms.push_back(F("r_ = rdy[%d] > r_ ? rdy[%d] : r_;", static_cast<int>(id), static_cast<int>(id)));
    }
    if (!terms.empty())
        lines.push_back("    { uint64_t r_ = cyc; " + join(terms, " ") +
                        " if (r_ > cyc) vl::LiftAccess::stall(c, cyc, r_); }");
    if (t.flags & (kTimingFdiv | kTimingWaitQ)) lines.push_back("    vl::LiftAccess::fdivWait(c, cyc);");
    // Any pair that uses the EFU or waits on P aborts the lift by throwing.
    if (t.flags & (kTimingEfu | kTimingWaitP)) fail(F("EFU timing at %04x is not supported by the lifter", pc));
    if (t.flags & kTimingXgkick) lines.push_back("    vl::LiftAccess::kickWait(c, cyc);");
    // Saves the VI register's value from before the write into ov, for timingEnd to hand to the
    // next pair's branch.
    if (t.viWriteReg && (t.flags & kTimingOldViToBranch)) lines.push_back(F("    ov = vi[%u];", t.viWriteReg));
    timingList.emplace_back(pc, t);
    return lines;
}

std::vector<std::string> Segment::timingEnd(uint32_t pc) const {
    const PairTiming t = timingAt(image, pc);
    std::vector<std::string> lines;
    std::vector<std::string> terms;
    for (const auto& [id, latency] : t.writes) {
        // A write marked dead for this pc gets no ready-table store, but maxLatency still includes
        // it, so the horizon line can still cover it.
        if (deadReadyWrites.count({pc, id})) continue;
        terms.push_back(F("rdy[%d] = cyc + %u;", static_cast<int>(id), latency));
    }
    if (!terms.empty()) lines.push_back("    " + join(terms, " "));
    // The horizon is raised only by pairs that write something and are not in horizonSkip.
    if (!t.writes.empty() && !horizonSkip.count(pc))
        lines.push_back(F("    if (cyc + %u > hz) hz = cyc + %u;", t.maxLatency, t.maxLatency));
    // bbValid is cleared after every other pair, so it is true only directly after a pair whose
    // old VI value a branch can see.
    if (t.viWriteReg && (t.flags & kTimingOldViToBranch))
        lines.push_back(F("    bbValid = true; bbReg = %u; bbVal = ov;", t.viWriteReg));
    else
        lines.push_back("    bbValid = false;");
    lines.push_back("    vl::LiftAccess::tick(c, cyc);");
    return lines;
}

// Issue cycles are offsets, with the first pair at 0. Each pair issues one cycle after the
// previous one, or later if a read waits on a write made earlier in the region. Example: a pair at
// cycle 0 writes id 5 with latency 4, so readyTimes[5] = 4; the next pair reads id 5 and issues at
// max(1, 4) = 4.
Simulation Segment::simulateRegion(const std::vector<uint32_t>& pcs) const {
    Simulation s;
    int32_t prev = -1;
    for (uint32_t pc : pcs) {
        const PairTiming t = timingAt(image, pc);
        int32_t cycle = prev + 1;
        for (uint32_t id : t.reads)
            if (auto ready = s.readyTimes.find(id); ready != s.readyTimes.end()) cycle = std::max(cycle, ready->second);
        for (uint32_t id : t.reads)
            if (!s.readyTimes.count(id)) s.externalReads.emplace(id, cycle);
        for (const auto& [id, latency] : t.writes) s.readyTimes[id] = cycle + static_cast<int32_t>(latency);
        // horizon is the latest ready time of any write in the region and stays empty if no pair
        // writes.
        if (!t.writes.empty()) s.horizon = std::max(s.horizon.value_or(0), cycle + static_cast<int32_t>(t.maxLatency));
        s.issueCycles.push_back(cycle);
        prev = cycle;
    }
    // One past the last issue cycle; an empty pc list gives 0.
    s.totalCycles = prev + 1;
    return s;
}

}  // namespace verdax::vu1lift
