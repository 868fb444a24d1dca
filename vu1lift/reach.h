#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "vu1lift/image.h"

namespace verdax::vu1lift {

// Successor codes beside real pcs.
constexpr uint32_t kSuccessorEnd = 0xFFFFFFFFu;    // the microprogram ends after this pair
constexpr uint32_t kSuccessorLeave = 0xFFFFFFFEu;  // control leaves the given pcs

// Present when the program uses BAL, JR or JALR: the proven targets of every JR.
struct NativeCallInfo {
    std::vector<uint32_t> reachable;
    std::map<uint32_t, std::set<uint32_t>> jrTargets;  // JR pc -> pair pcs it can jump to
};

struct Reachability {
    std::vector<uint32_t> pcs;  // ascending, delay slots and E-bit delay slots included
    std::optional<NativeCallInfo> calls;
};

Reachability findReachableWithCalls(const Image& image, uint32_t entry);
std::vector<uint32_t> findReachable(const Image& image, uint32_t entry);

using SuccessorMap = std::map<uint32_t, std::set<uint32_t>>;
SuccessorMap pairSuccessors(const Image& image, const std::vector<uint32_t>& pcs, const NativeCallInfo* calls);

}  // namespace verdax::vu1lift
