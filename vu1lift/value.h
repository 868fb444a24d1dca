#pragma once

// Abstract values of the VI registers, used to prove where register-indirect jumps can go.
#include <array>
#include <cstdint>
#include <functional>
#include <set>

#include "vu1lift/image.h"

namespace verdax::vu1lift {

constexpr std::size_t kMaxViValues = 64;

// Either unconstrained (any value) or a finite set of 16-bit values; an empty set is a known value.
struct ViValue {
    bool unconstrained = true;
    std::set<int16_t> members;

    static ViValue any() { return {}; }
    static ViValue of(std::set<int16_t> values);  // unconstrained when more than 64 members
    bool operator==(const ViValue&) const = default;
};

using ViValues = std::array<ViValue, 16>;

// Current VI values after the previous pair, and the values a branch in the next pair reads.
struct ViState {
    ViValues current;
    ViValues branchView;
    bool operator==(const ViState&) const = default;
};

ViState initialViState();

ViValue unary(const ViValue& value, const std::function<int32_t(int32_t)>& op);
ViValue binary(const ViValue& a, const ViValue& b, const std::function<int32_t(int32_t, int32_t)>& op);
ViValue joinValue(const ViValue& a, const ViValue& b);
ViState joinState(const ViState& a, const ViState& b);

// The state after the pair at pc, given the state before it.
ViState transfer(const ViState& before, const Image& image, uint32_t pc);

}  // namespace verdax::vu1lift
