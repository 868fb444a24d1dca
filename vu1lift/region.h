#pragma once

// A statically scheduled straight region: one entry test, fixed cycle offsets and one ready-table update
// in place of the per-pair stall checks and ticks; the per-pair code that follows it is the fallback.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "vu1lift/timing.h"

namespace verdax::vu1lift {

struct RegionPair {
    uint32_t pc = 0;
    std::vector<std::string> lines;  // the pair's statements
    uint32_t oldViReg = 0;           // VI register whose old value a branch in the next pair still sees, or 0
};

// The region block of pairs p1..pn (n >= 2) with their simulation and the ids ready-known at p1.
std::vector<std::string> staticRegionBlock(const std::vector<RegionPair>& pairs, const Simulation& simulation,
                                           const std::set<uint32_t>& readyKnownAtFirst);

}  // namespace verdax::vu1lift
