// Arbitrary guest accesses against the IOP memory model: reads and writes of every width anywhere in
// the address space (RAM, scratchpad, registers, sound DMA, the SPU2 window), the heap and bookkeeping.

#include <cstdint>
#include <vector>

#include "plx/iop/iop_memory.h"

namespace {

std::uint32_t word(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
        static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Steers most addresses to the interesting regions, keeping some fully arbitrary.
std::uint32_t address(std::uint8_t selector, std::uint32_t raw) {
    switch (selector & 7) {
    case 0: return raw & 0x1FFFFF;
    case 1: return 0x1F800000 | (raw & 0x3FF);
    case 2: return 0x1F801000 | (raw & 0x7FF);
    case 3: return 0xBF900000 | (raw & 0x7FF);
    case 4: return 0x1F8010C0 + (raw % 3) * 4 + ((raw >> 8) & 1) * 0x440;  // the sound DMA channels
    case 5: return 0x001FFFF0 + (raw & 0x1F);                              // the end of RAM
    default: return raw;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One model for every input: building 6 MiB of memory per input would dominate the run.
    static plx::iop::detail::IopMemory& memory = *new plx::iop::detail::IopMemory();
    memory.undoLog = nullptr;
    memory.replay = nullptr;
    memory.reset();
    std::vector<plx::iop::detail::IopMemory::RamUndo> undo;
    std::vector<plx::iop::detail::HardwareAccess> recording;
    plx::iop::detail::HardwareReplay replay{&recording, nullptr, 0, false};
    for (std::size_t at = 0; at + 6 <= size; at += 6) {
        const std::uint8_t op = data[at];
        const std::uint32_t raw = word(data + at + 2);
        const std::uint32_t a = address(data[at + 1], raw);
        const std::uint32_t v = raw * 2654435761u;
        switch (op % 16) {
        case 0: memory.read8(a); break;
        case 1: memory.read16(a); break;
        case 2: memory.read32(a); break;
        case 3: memory.write8(a, static_cast<std::uint8_t>(v)); break;
        case 4: memory.write16(a, static_cast<std::uint16_t>(v)); break;
        case 5: memory.write32(a, v); break;
        case 6:
            memory.allocate(v & 0xFFFFF, 1u << (op >> 4), (op & 0x10) != 0 ? std::optional(a) : std::nullopt);
            break;
        case 7: memory.freeAllocation(a); break;
        case 8:
            memory.maxFreeMemory();
            memory.allocationContaining(a);
            break;
        case 9: memory.zeroRam(a, v & 0xFFFF); break;
        case 10: memory.markNativeCode(a, v & 0xFFF, (op & 0x10) != 0); break;
        case 11:
            memory.completeSoundDma((op & 0x10) != 0 ? 40 : 36);
            memory.takeDmaStart();
            break;
        case 12: memory.spu.advance(v & 0xFFFF); break;
        case 13: memory.undoLog = memory.undoLog == nullptr ? &undo : nullptr; break;
        case 14:
            recording.push_back({a, 1u << (op >> 6), v, (op & 0x10) != 0, 0});
            memory.replay = memory.replay == nullptr ? &replay : nullptr;
            break;
        default:
            memory.readString(a, v & 0xFF);
            memory.ownsRamRange(a, v & 0xFFFF);
            break;
        }
        if (undo.size() > 256) undo.clear();
    }
    memory.undoLog = nullptr;
    memory.replay = nullptr;
    return 0;
}
