/*
 * Builds and analyses the plan of one lifted VU segment. planSegment gathers the pairs reachable
 * from the entry, with their timing and successor sets, in which kSuccessorEnd and kSuccessorLeave
 * stand for flow leaving the segment. findBranches adds branch conditions, delay slots, labels and
 * E-bit end flags; splitRuns cuts the pcs into consecutive runs; formRegions picks straight-line
 * regions inside them. The analyze functions then record per-pc facts on a Segment. readyTraffic
 * reads readyKnown and the regions, and its result feeds the dead-write and horizon analyses, so
 * those steps depend on the earlier ones having run.
 */
#include "vu1lift/analyses.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "vu1lift/decode.h"
#include "vu1lift/emit.h"
#include "vu1lift/text.h"

namespace verdax::vu1lift {

namespace {

// Both sentinels mean the flow leaves the segment.
bool isEnd(uint32_t successor) { return successor == kSuccessorEnd || successor == kSuccessorLeave; }

// A pc with no recorded successors gets a shared, read-only empty set, so callers can iterate
// without checking.
const std::set<uint32_t>& successorsOf(const SegmentPlan& plan, uint32_t pc) {
    static const std::set<uint32_t> none;
    auto found = plan.successors.find(pc);
    return found == plan.successors.end() ? none : found->second;
}

bool hasEBit(const Image& image, uint32_t pc) { return readPair(image, pc).upper & kUpperEBit; }

// The FMAC template call of an upper statement carries its dest as second template argument.
bool pushesFlags(const std::string& statement) {
    // Finds "fmac<", then the first ", " after it, and reads the decimal dest that follows.
    // "fmac<Op, 14>(" gives 14 and true; a dest of 0, or a non-digit, gives false.
    const std::size_t call = statement.find("fmac<");
    if (call == std::string::npos) return false;
    const std::size_t comma = statement.find(", ", call);
    if (comma == std::string::npos) return false;
    return std::strtoul(statement.c_str() + comma + 2, nullptr, 10) > 0;
}

}  // namespace

// The branch target mask with its low three bits cleared, which is the pc of the last 8-byte pair:
// a mask of 0x3FFF gives 0x3FF8.
uint32_t lastPairPc() { return branchTargetMask() & ~7u; }

SegmentPlan planSegment(const Image& image, uint32_t entry) {
    SegmentPlan plan;
    plan.entry = entry;
    Reachability reach = findReachableWithCalls(image, entry);
    plan.reachable = std::move(reach.pcs);
    plan.calls = std::move(reach.calls);
    // Timing is computed for every reachable pc, so later timingOf lookups on reachable pcs are
    // expected to find an entry.
    for (uint32_t pc : plan.reachable) {
        const PairWords pair = readPair(image, pc);
        plan.timing.emplace(pc, pairTiming(pair.lower, pair.upper));
    }
    plan.successors = pairSuccessors(image, plan.reachable, plan.calls ? &*plan.calls : nullptr);
    // Entered at a delay slot, the pair runs as an ordinary one and flow goes on to the next pair.
    const std::set<uint32_t> listed(plan.reachable.begin(), plan.reachable.end());
    // For example, with the entry at 0x18, a branch pair at 0x10 and 0x20 reachable, the edge 0x18
    // to 0x20 is added. The listed check keeps the extra edge off pcs outside the reachable set.
    for (uint32_t pc : plan.reachable) {
        if (nextPc(pc) != entry || !listed.count(nextPc(entry))) continue;
        const PairWords pair = readPair(image, pc);
        if ((pair.upper & kUpperEBit) || isBranchWord(pair.lower, pair.upper))
            plan.successors[entry].insert(nextPc(entry));
    }
    return plan;
}

bool computeReadsFlags(const Image& image, const std::vector<uint32_t>& reachable) {
    for (uint32_t pc : reachable) {
        const PairWords pair = readPair(image, pc);
        if (!(pair.upper & kUpperIBit) && kMacStatusReaders.count(lowerOpcode(pair.lower))) return true;
    }
    return false;
}

void findBranches(const Image& image, SegmentPlan& plan) {
    for (uint32_t pc : plan.reachable) {
        const PairWords pair = readPair(image, pc);
        if (!isBranchWord(pair.lower, pair.upper)) continue;
        const uint32_t opcode = lowerOpcode(pair.lower);
        // JALR gets no branch entry, delay slot or label here.
        if (opcode == op::JALR) continue;
        requireCanonicalVi(pair.lower, pc);
        const Lower l = decodeLower(pair.lower, pc);
        // Unconditional branches keep the condition "true"; the conditional ones compare brvi
        // values of fs and ft against each other or against zero.
        BranchInfo info{l.target, "true"};
        switch (opcode) {
        case op::IBEQ: info.condition = F("(brvi(%u) == brvi(%u))", l.ft, l.fs); break;
        case op::IBNE: info.condition = F("(brvi(%u) != brvi(%u))", l.ft, l.fs); break;
        case op::IBLTZ: info.condition = F("(brvi(%u) < 0)", l.fs); break;
        case op::IBGTZ: info.condition = F("(brvi(%u) > 0)", l.fs); break;
        case op::IBLEZ: info.condition = F("(brvi(%u) <= 0)", l.fs); break;
        case op::IBGEZ: info.condition = F("(brvi(%u) >= 0)", l.fs); break;
        }
        plan.branches[pc] = info;
        plan.delaySlots.insert(nextPc(pc));
        // JR has no static target, so its labels come from the proven jrTargets. Without that
        // proof the segment fails with "unproven JR".
        if (opcode == op::JR) {
            const std::set<uint32_t>* targets = nullptr;
            if (plan.calls)
                if (auto found = plan.calls->jrTargets.find(pc); found != plan.calls->jrTargets.end())
                    targets = &found->second;
            if (!targets) fail(F("unproven JR at %04x", pc));
            plan.labels.insert(targets->begin(), targets->end());
        } else {
            plan.labels.insert(l.target);
        }
        // BAL and JR are recorded with ft and fs masked to 0..15.
        if (opcode == op::BAL || opcode == op::JR) plan.callMap[pc] = {opcode, l.ft & 15, l.fs & 15};
    }
    // The entry gets a label when there is any branch, or when it is not the first reachable pc.
    if (!plan.branches.empty() || (!plan.reachable.empty() && plan.entry != plan.reachable.front()))
        plan.labels.insert(plan.entry);
    // Flow from the last pair of micro memory to the first is not in text order: it needs a jump.
    const uint32_t last = lastPairPc();
    // The wrap-around edge from the last pair to pc 0 is the only flow going backwards in text
    // order without a branch.
    if (successorsOf(plan, last).count(0)) plan.labels.insert(0);
    // An E-bit pair whose delay slot has a label tells the slot whether the program ends. A slot entered
    // on its own runs as an ordinary pair, so an E bit of its own would have to end the program there.
    std::set<uint32_t> entered{plan.entry};
    // entered holds the pcs that can be reached other than by falling through. It starts with the
    // entry and adds every branch target except JR's decoded one, which is replaced below by the
    // proven JR targets.
    for (const auto& [pc, branch] : plan.branches) {
        const auto call = plan.callMap.find(pc);
        if (call == plan.callMap.end() || call->second.opcode != op::JR) entered.insert(branch.target);
    }
    if (plan.calls)
        for (const auto& [pc, targets] : plan.calls->jrTargets) entered.insert(targets.begin(), targets.end());
    // Only E-bit pairs and branches have a delay slot to check.
    for (uint32_t pc : plan.reachable) {
        const bool ends = hasEBit(image, pc);
        if (!ends && !plan.branches.count(pc)) continue;
        const uint32_t slot = nextPc(pc);
        // A delay slot that can also be entered directly must not carry an E bit of its own.
        if (entered.count(slot) && hasEBit(image, slot)) fail(F("branch/E-bit in delay slot %04x", slot));
        // endFlags marks E-bit pairs whose delay slot is labelled.
        if (ends && plan.labels.count(slot)) plan.endFlags.insert(pc);
    }
}

// Cuts the pcs into runs of consecutive pairs in the given order: 0, 8, 16, 40, 48 gives [0, 8,
// 16] and [40, 48].
std::vector<std::vector<uint32_t>> splitRuns(const std::vector<uint32_t>& reachable) {
    std::vector<std::vector<uint32_t>> runs;
    for (uint32_t pc : reachable) {
        if (runs.empty() || runs.back().back() + 8 != pc) runs.emplace_back();
        runs.back().push_back(pc);
    }
    return runs;
}

// Within each run it tracks, for each ready id, the run index of its last write and that write's
// latency. An id is known from the index where the latency has elapsed: written at index 2 with
// latency 4, it is known from index 6 on.
void analyzeReadyKnown(const SegmentPlan& plan, Segment& segment) {
    for (const auto& run : plan.runs) {
        std::map<uint32_t, std::pair<std::size_t, uint32_t>> written;  // id -> (index in run, latency)
        bool clearAfterThis = false;
        for (std::size_t index = 0; index < run.size(); ++index) {
            const uint32_t pc = run[index];
            // At a label, flow can also arrive from elsewhere, so nothing written earlier in the
            // run is assumed.
            if (plan.labels.count(pc)) written.clear();
            std::set<uint32_t> known;
            for (const auto& [id, write] : written)
                if (index - write.first >= write.second) known.insert(id);
            if (!known.empty()) segment.readyKnown[pc] = std::move(known);
            // A later write of the same id replaces the earlier entry and restarts its wait.
            for (const auto& [id, latency] : plan.timingOf(pc).writes) written[id] = {index, latency};
            // Tracking resets after the pair that follows an E-bit pair, that slot's own writes
            // included, so the next pair starts with nothing known.
            if (clearAfterThis) {
                written.clear();
                clearAfterThis = false;
            }
            if (hasEBit(segment.image, pc)) clearAfterThis = true;
        }
    }
}

// Tracks per VF register which dest lanes are set by the ADD, SUB and MUL forms listed below. Each
// pc stores the state from before its own pair.
void analyzeNormalisation(const SegmentPlan& plan, Segment& segment) {
    for (const auto& run : plan.runs) {
        NormalisationMap known;
        bool clearAfterThis = false;
        for (uint32_t pc : run) {
            if (plan.labels.count(pc)) known.clear();
            segment.normalisation[pc] = known;
            const PairWords pair = readPair(segment.image, pc);
            const auto clearLanes = [&known](uint32_t reg, uint32_t lanes) {
                // Register 0 is never tracked.
                if (reg) known[reg] &= ~lanes;
            };
            if (!(pair.upper & kUpperIBit)) {
                const Lower l = decodeLower(pair.lower, pc);
                const bool lq = l.kind == LowerKind::Primary && l.opcode == op::LQ && l.dest;
                const bool special =
                    l.kind == LowerKind::SpecialLower && in<uint32_t>(l.specialOp, {0x30, 0x31, 0x34, 0x36, 0x3D});
                if (lq || special) clearLanes(l.ft, l.dest);
            }
            const Upper u = decodeUpper(pair.upper);
            if (u.dest && !writesNoVf(u.mnemonic)) {
                const std::string& m = u.mnemonic;
                // Special upper ops clear their ft lanes only for the ITOF, FTOI and ABS families;
                // other special ops leave the state unchanged.
                if (u.special) {
                    if (m.rfind("ITOF", 0) == 0 || m.rfind("FTOI", 0) == 0 || m.rfind("ABS", 0) == 0)
                        clearLanes(u.ft, u.dest);
                } else if (u.fd) {
                    bool sets = false;
                    for (const char* stem : {"ADD", "SUB", "MUL"}) {
                        if (m.rfind(stem, 0) != 0) continue;
                        // Only the bare stem or the stem plus one of x, y, z, w, q or i sets
                        // lanes. "SUBq" sets them, while "MULAx" (rest "Ax") clears them.
                        const std::string rest = m.substr(3);
                        sets = sets || rest.empty() ||
                            (rest.size() == 1 && std::string("xyzwqi").find(rest[0]) != std::string::npos);
                    }
                    if (sets)
                        known[u.fd] |= u.dest;
                    else
                        clearLanes(u.fd, u.dest);
                }
            }
            // Same reset as in analyzeReadyKnown: the state is cleared after the pair that follows
            // an E-bit pair.
            if (clearAfterThis) {
                known.clear();
                clearAfterThis = false;
            }
            if (pair.upper & kUpperEBit) clearAfterThis = true;
        }
    }
}

// A pair pushes when its generated upper statement has a non-zero fmac dest. A pair observes when
// its lower op reads MAC or status, or when the D or T bit is set.
void analyzeUnobservablePushes(const SegmentPlan& plan, Segment& segment) {
    std::map<uint32_t, bool> pushes, observes;
    for (uint32_t pc : plan.reachable) {
        const PairWords pair = readPair(segment.image, pc);
        pushes[pc] = pushesFlags(segment.upperStatement(decodeUpper(pair.upper), pc));
        const bool reads = !(pair.upper & kUpperIBit) && kMacStatusReaders.count(lowerOpcode(pair.lower));
        const bool debug = pair.upper & (kUpperDBit | kUpperTBit);
        observes[pc] = reads || debug;
    }
    // Searches breadth-first from each pushing pair that does not observe. k stays 0 until another
    // pushing pair is met, then counts up. Paths are followed through three pairs past that later
    // push: with a push at A and B pushing, C, D and E are checked and E's successors are not
    // queued.
    for (uint32_t pc : plan.reachable) {
        if (!pushes[pc] || observes[pc]) continue;
        std::set<std::pair<uint32_t, int>> seen;
        std::deque<std::pair<uint32_t, int>> work;
        for (uint32_t next : successorsOf(plan, pc)) work.emplace_back(next, 0);
        bool observable = false;
        while (!work.empty() && !observable) {
            const auto state = work.front();
            work.pop_front();
            // States are (pc, k), so loops end while the same pc can still be seen at a different
            // count.
            if (!seen.insert(state).second) continue;
            const auto [at, k] = state;
            if (isEnd(at) || observes[at]) {
                observable = true;
                break;
            }
            const int next = k == 0 ? (pushes[at] ? 1 : 0) : k + 1;
            if (next > 3) continue;
            for (uint32_t s : successorsOf(plan, at)) work.emplace_back(s, next);
        }
        // Reaching an end, a leave or an observer before the cut makes the push observable;
        // otherwise it is recorded as unobservable.
        if (!observable) segment.unobservablePushes.insert(pc);
    }
}

void formRegions(const Image& image, SegmentPlan& plan) {
    // Regions exclude delay slots, branches, E-bit pairs and their slots, and pairs with any of
    // the five low bits set in their timing flags.
    std::set<uint32_t> excluded = plan.delaySlots;
    for (const auto& [pc, branch] : plan.branches) excluded.insert(pc);
    for (const auto& run : plan.runs)
        for (uint32_t pc : run) {
            if (hasEBit(image, pc)) {
                excluded.insert(pc);
                excluded.insert(nextPc(pc));
            }
            if (plan.timingOf(pc).flags & 0x1F) excluded.insert(pc);
        }
    for (const auto& run : plan.runs) {
        std::vector<uint32_t> candidate;
        // Only candidates of at least two pairs are kept, indexed by their first pc and by their
        // last.
        const auto close = [&] {
            if (candidate.size() >= 2) {
                plan.regionFirstByLast[candidate.back()] = candidate.front();
                plan.regionsByFirst[candidate.front()] = candidate;
            }
            candidate.clear();
        };
        for (uint32_t pc : run) {
            if (excluded.count(pc)) {
                close();
                continue;
            }
            // A label starts a new region, so a jump always lands on a region's first pair. Run 0,
            // 8, 16, 24 with 16 labelled gives [0, 8] and [16, 24].
            if (plan.labels.count(pc) && !candidate.empty()) close();
            candidate.push_back(pc);
        }
        close();
    }
}

// Every reachable pc gets a reads and a writes entry, even an empty one, which the .at() lookups
// of the later analyses rely on.
ReadyTraffic readyTraffic(const SegmentPlan& plan, const Segment& segment) {
    ReadyTraffic traffic;
    for (uint32_t pc : plan.reachable) {
        const PairTiming& t = plan.timingOf(pc);
        const auto known = segment.readyKnown.find(pc);
        const auto isKnown = [&](uint32_t id) { return known != segment.readyKnown.end() && known->second.count(id); };
        // Reads whose id is already known at this pc are dropped.
        std::set<uint32_t>& reads = traffic.reads[pc];
        for (uint32_t id : t.reads)
            if (!isKnown(id)) reads.insert(id);
        // A region starting here also contributes its external reads.
        if (auto region = plan.regionsByFirst.find(pc); region != plan.regionsByFirst.end())
            for (const auto& [id, offset] : segment.simulateRegion(region->second).externalReads)
                if (!isKnown(id)) reads.insert(id);
        std::set<uint32_t>& writes = traffic.writes[pc];
        for (const auto& write : t.writes) writes.insert(write.first);
        traffic.maxLatency[pc] = t.maxLatency;
        if (!t.writes.empty()) traffic.hasWrites.insert(pc);
    }
    return traffic;
}

// For each write it searches depth-first over successors. A pc that reads the id, or
// kSuccessorLeave, makes the write live. kSuccessorEnd does not. A pc that writes the id again
// ends that path. Writes never found live are recorded as (pc, id).
void analyzeDeadReadyWrites(const SegmentPlan& plan, const ReadyTraffic& traffic, Segment& segment) {
    for (uint32_t pc : plan.reachable) {
        for (uint32_t id : traffic.writes.at(pc)) {
            std::set<uint32_t> seen;
            std::vector<uint32_t> work(successorsOf(plan, pc).begin(), successorsOf(plan, pc).end());
            bool read = false;
            while (!work.empty() && !read) {
                const uint32_t at = work.back();
                work.pop_back();
                if (at == kSuccessorEnd || !seen.insert(at).second) continue;
                // The read test comes before the rewrite test, so a pair that both reads and
                // rewrites the id keeps the earlier write live.
                if (at == kSuccessorLeave || traffic.reads.at(at).count(id)) {
                    read = true;
                    break;
                }
                if (traffic.writes.at(at).count(id)) continue;
                for (uint32_t s : successorsOf(plan, at)) work.push_back(s);
            }
            if (!read) segment.deadReadyWrites.insert({pc, id});
        }
    }
}

// For each writing pair, with own as its largest latency, it searches paths from its successors,
// starting at distance 1. A pc is recorded in horizonSkip when no uncut path reaches an end or
// leave.
void analyzeHorizonSkips(const SegmentPlan& plan, const ReadyTraffic& traffic, Segment& segment) {
    for (uint32_t pc : traffic.hasWrites) {
        const uint32_t own = traffic.maxLatency.at(pc);
        std::set<std::pair<uint32_t, uint32_t>> seen;
        std::vector<std::pair<uint32_t, uint32_t>> work;
        for (uint32_t s : successorsOf(plan, pc)) work.emplace_back(s, 1);
        bool needed = false;
        while (!work.empty() && !needed) {
            const auto state = work.back();
            work.pop_back();
            if (!seen.insert(state).second) continue;
            const auto [at, distance] = state;
            if (isEnd(at)) {
                needed = true;
                break;
            }
            // A path is cut at a later writer whose own horizon reaches at least as far. With own
            // 4, a writer at distance 1 with latency 3 cuts it, since 1 + 3 >= 4.
            if (traffic.hasWrites.count(at) && distance + traffic.maxLatency.at(at) >= own) continue;
            // The distance is capped at own, which keeps the set of states finite in loops.
            for (uint32_t s : successorsOf(plan, at)) work.emplace_back(s, std::min(distance + 1, own));
        }
        if (!needed) segment.horizonSkip.insert(pc);
    }
}

}  // namespace verdax::vu1lift
