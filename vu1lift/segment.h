#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vu1lift/decode.h"
#include "vu1lift/image.h"
#include "vu1lift/timing.h"

namespace verdax::vu1lift {

// The translation state of one segment. The analyses fill the facts before the body is emitted;
// the timing and emission operations only read them (the timing list grows as pairs are emitted).
struct Segment {
    const Image& image;
    bool readsFlags = false;
    std::set<uint32_t> unobservablePushes;                    // pcs whose FMAC flag result nobody observes
    std::map<uint32_t, NormalisationMap> normalisation;       // pc -> lanes known normalised before the pair
    std::map<uint32_t, std::set<uint32_t>> readyKnown;        // pc -> resource ids certainly ready at issue
    std::set<std::pair<uint32_t, uint32_t>> deadReadyWrites;  // (pc, resource id) never read afterwards
    std::set<uint32_t> horizonSkip;                           // pcs whose horizon update others cover
    std::vector<std::pair<uint32_t, PairTiming>> timingList;  // one entry per timingBegin, in body order

    explicit Segment(const Image& image) : image(image) {}

    std::vector<std::string> timingBegin(uint32_t pc);
    std::vector<std::string> timingEnd(uint32_t pc) const;
    Simulation simulateRegion(const std::vector<uint32_t>& pcs) const;

    // Appends the statements of one pair: shadow copy, upper operation, its flag line, lower operation.
    void emitPair(const Upper& upper, const Lower& lower, uint32_t lowerWord, bool iBit, uint32_t pc,
                  std::vector<std::string>& out) const;
    // The line that hands the pending FMAC flag result of the pair at pc on (with its four-blank indent).
    std::string flagLine(uint32_t pc) const;
    // The upper statement of the pair at pc, made under pc's normalisation map.
    std::string upperStatement(const Upper& upper, uint32_t pc) const;
};

}  // namespace verdax::vu1lift
