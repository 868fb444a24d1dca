#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace verdax::vu1lift {

// Resource ids of the runtime's ready table: 4 * r + lane for VF lanes, 128 + n for VI n,
// 144 + lane for the accumulator; lane 0 is x.
constexpr uint32_t kViResourceBase = 128;
constexpr uint32_t kAccResourceBase = 144;
constexpr uint32_t kResourceCount = 148;

// Bits of PairTiming::flags.
constexpr uint32_t kTimingFdiv = 1u << 0;
constexpr uint32_t kTimingEfu = 1u << 1;
constexpr uint32_t kTimingWaitQ = 1u << 2;
constexpr uint32_t kTimingWaitP = 1u << 3;
constexpr uint32_t kTimingXgkick = 1u << 4;
constexpr uint32_t kTimingOldViToBranch = 1u << 5;

struct PairTiming {
    std::array<uint32_t, 4> readRegs{};
    std::array<uint32_t, 4> readMasks{};
    uint32_t viReads = 0;
    uint32_t viWrites = 0;
    uint32_t accRead = 0;
    uint32_t accWrite = 0;
    std::array<uint32_t, 2> vfWriteRegs{};  // lower, upper
    std::array<uint32_t, 2> vfWriteMasks{};
    std::array<uint32_t, 2> vfWriteLatencies{};
    uint32_t viLatency = 0;
    uint32_t maxLatency = 0;
    uint32_t viWriteReg = 0;
    uint32_t flags = 0;
    std::vector<uint32_t> reads;                        // ascending resource ids
    std::vector<std::pair<uint32_t, uint32_t>> writes;  // (resource id, latency)
};

struct Simulation {
    std::vector<int32_t> issueCycles;
    std::map<uint32_t, int32_t> externalReads;  // resource id -> offset of the region's first read
    std::map<uint32_t, int32_t> readyTimes;     // resource id -> offset at which its last write is ready
    std::optional<int32_t> horizon;
    int32_t totalCycles = 0;
};

PairTiming pairTiming(uint32_t lower, uint32_t upper);
std::string timingInitializer(const PairTiming& timing);

}  // namespace verdax::vu1lift
