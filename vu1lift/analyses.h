#pragma once

// What the translator learns about a segment before writing it: branches and labels, straight runs,
// which timing and flag statements can be left out, and which stretches get a static schedule.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vu1lift/reach.h"
#include "vu1lift/segment.h"

namespace verdax::vu1lift {

struct BranchInfo {
    uint32_t target = 0;
    std::string condition;
};

struct CallEntry {
    uint32_t opcode = 0;  // BAL or JR
    uint32_t it = 0;      // it & 15
    uint32_t is = 0;      // is & 15
};

// Per-pc ready-table traffic and horizon facts, the inputs of the dead-write and horizon searches.
struct ReadyTraffic {
    std::map<uint32_t, std::set<uint32_t>> reads;
    std::map<uint32_t, std::set<uint32_t>> writes;
    std::map<uint32_t, uint32_t> maxLatency;
    std::set<uint32_t> hasWrites;
};

struct SegmentPlan {
    uint32_t entry = 0;
    std::vector<uint32_t> reachable;
    std::optional<NativeCallInfo> calls;
    std::map<uint32_t, BranchInfo> branches;
    std::map<uint32_t, CallEntry> callMap;
    std::set<uint32_t> delaySlots;
    std::set<uint32_t> labels;
    std::set<uint32_t> endFlags;  // E-bit pcs whose delay slot has a label: it may be entered on its own
    std::vector<std::vector<uint32_t>> runs;
    std::map<uint32_t, std::vector<uint32_t>> regionsByFirst;
    std::map<uint32_t, uint32_t> regionFirstByLast;
    std::map<uint32_t, PairTiming> timing;  // of every reachable pc
    SuccessorMap successors;

    const PairTiming& timingOf(uint32_t pc) const { return timing.at(pc); }
};

// The last pair of micro memory (0x0FF8 for VU0 code, 0x3FF8 for VU1): its successor in sequence is 0.
uint32_t lastPairPc();

// The plan's reachable pairs with their timing records and successors (nothing else filled yet).
SegmentPlan planSegment(const Image& image, uint32_t entry);

bool computeReadsFlags(const Image& image, const std::vector<uint32_t>& reachable);
void findBranches(const Image& image, SegmentPlan& plan);
std::vector<std::vector<uint32_t>> splitRuns(const std::vector<uint32_t>& reachable);
void analyzeReadyKnown(const SegmentPlan& plan, Segment& segment);
void analyzeNormalisation(const SegmentPlan& plan, Segment& segment);
void analyzeUnobservablePushes(const SegmentPlan& plan, Segment& segment);
void formRegions(const Image& image, SegmentPlan& plan);
ReadyTraffic readyTraffic(const SegmentPlan& plan, const Segment& segment);
void analyzeDeadReadyWrites(const SegmentPlan& plan, const ReadyTraffic& traffic, Segment& segment);
void analyzeHorizonSkips(const SegmentPlan& plan, const ReadyTraffic& traffic, Segment& segment);

}  // namespace verdax::vu1lift
