#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "plx/iop/spu2.h"

namespace plx {
class StateArchive;
}

namespace plx::iop::detail {

// One hardware access of a recorded run, as the guest made it.
struct HardwareAccess {
    std::uint32_t address = 0;  // guest address, not masked
    std::uint32_t size = 0;     // 1, 2 or 4 bytes
    std::uint32_t value = 0;
    bool write = false;
    std::uint64_t stamp = 0;
};

// Stands in for hardware during deterministic re-execution: accesses outside RAM are matched, in
// order, against the recording instead of reaching registers, scratchpad or the SPU2.
struct HardwareReplay {
    const std::vector<HardwareAccess>* recording = nullptr;
    const std::uint64_t* stamp = nullptr;  // when set, recorded stamps must equal it
    std::size_t cursor = 0;
    bool diverged = false;
};

// The IOP's address space: 2 MiB of RAM with ownership and native-code bookkeeping, the scratchpad,
// the hardware registers (a map of last written values, plus the interrupt controller and the two
// sound DMA channels), the SPU2 register window and a heap over the IOP's free RAM.
class IopMemory {
public:
    static constexpr std::uint32_t kRamSize = 0x200000;
    static constexpr std::uint32_t kScratchpadSize = 0x400;
    static constexpr std::uint32_t kHeapBegin = 0x80000;
    static constexpr std::uint32_t kHeapEnd = 0x1F0000;
    static constexpr std::uint32_t kSpu2Window = 0x1F900000;
    static constexpr std::uint32_t kIStat = 0x1F801070, kIMask = 0x1F801074, kICtrl = 0x1F801078;
    static constexpr std::uint32_t kSpu2Dma0Control = 0x1F8010C8, kSpu2Dma1Control = 0x1F801508;
    static constexpr std::int32_t kSpu2Dma0Interrupt = 36, kSpu2Dma1Interrupt = 40;

    struct Allocation {
        std::uint32_t address = 0;
        std::uint32_t size = 0;
    };
    struct DmaStart {
        std::int32_t interrupt = 0;
        // 4 bytes padding
        std::uint64_t delay = 0;  // IOP cycles until the transfer counts as complete
    };
    struct RamUndo {
        std::uint32_t address = 0;
        std::vector<std::uint8_t> ram;    // the bytes before the write
        std::vector<std::uint8_t> owned;  // their ownership bytes before the write
    };

    IopMemory();
    IopMemory(const IopMemory&) = delete;
    IopMemory& operator=(const IopMemory&) = delete;

    static std::uint32_t physicalAddress(std::uint32_t a) { return a & 0x1FFFFFFF; }
    static bool isHardwareAddress(std::uint32_t a);

    std::uint8_t read8(std::uint32_t a);
    std::uint16_t read16(std::uint32_t a);
    std::uint32_t read32(std::uint32_t a) {
        const std::uint32_t off = physicalAddress(a);
        if ((a & 3) == 0 && off <= kRamSize - 4) {
            std::uint32_t v;
            __builtin_memcpy(&v, ram.data() + off, 4);
            return v;
        }
        return read32Slow(a);
    }
    std::uint32_t readHardware32(std::uint32_t p);
    std::uint32_t replayRead(std::uint32_t a, std::uint32_t size);
    bool readRam(std::uint32_t p, void* dst, std::uint32_t len) const;
    bool ownsRamRange(std::uint32_t p, std::uint32_t len) const;
    std::string readString(std::uint32_t a, std::uint32_t max);

    void write8(std::uint32_t a, std::uint8_t v);
    void write16(std::uint32_t a, std::uint16_t v);
    void write32(std::uint32_t a, std::uint32_t v) {
        const std::uint32_t off = physicalAddress(a);
        if ((a & 3) == 0 && off <= kRamSize - 4) {
            // markOwned of one aligned word, kept inline: this is the hottest path of translated code.
            if (undoLog != nullptr) noteRamWrite(off, 4);
            __builtin_memcpy(ram.data() + off, &v, 4);
            constexpr std::uint32_t kOwnedWord = 0x01010101;
            __builtin_memcpy(owned.data() + off, &kOwnedWord, 4);
            if (writeLog != nullptr) writeLog->emplace_back(off, 4);
            if (!codeWritten && (nativeCode[off >> 7] >> ((off >> 2) & 31) & 1) != 0) codeWritten = true;
            return;
        }
        write32Slow(a, v);
    }
    void replayWrite(std::uint32_t a, std::uint32_t size, std::uint32_t v);
    bool writeRam(std::uint32_t p, const void* src, std::uint32_t len);
    bool zeroRam(std::uint32_t p, std::uint32_t len);
    void writeHardware32(std::uint32_t p, std::uint32_t v);

    bool markOwned(std::uint32_t p, std::uint32_t len);
    void markNativeCode(std::uint32_t p, std::uint32_t len, bool on);
    void clearNativeCode();
    void noteRamWrite(std::uint32_t p, std::uint32_t len);
    void reset();

    // Returns the block's address, or 0 when it cannot be placed.
    std::uint32_t allocate(std::uint32_t size, std::uint32_t alignment, std::optional<std::uint32_t> fixedAddress);
    bool freeAllocation(std::uint32_t address);
    std::uint32_t maxFreeMemory() const;
    std::optional<Allocation> allocationContaining(std::uint32_t a) const;

    std::optional<DmaStart> takeDmaStart();
    void completeSoundDma(std::int32_t interrupt);
    bool soundDmaActive(std::int32_t interrupt) const;

    // Saves or restores the "IMEM" section and the SPU2's section behind it. A state that cannot be
    // restored throws StateError and leaves the model as it was.
    void serializeState(StateArchive& archive);

    std::vector<std::uint8_t> ram;
    std::vector<std::uint8_t> owned;
    std::vector<std::uint32_t> nativeCode;
    bool codeWritten = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>>* writeLog = nullptr;
    HardwareReplay* replay = nullptr;
    std::vector<RamUndo>* undoLog = nullptr;
    std::vector<std::uint8_t> scratchpad;
    std::unordered_map<std::uint32_t, std::uint32_t> hardware;
    std::vector<Allocation> allocations;
    std::uint32_t heapTop = kHeapBegin;
    std::uint32_t interruptStatus = 0;
    std::uint32_t interruptMask = 0;
    std::uint32_t interruptControl = 1;
    std::optional<DmaStart> pendingDma;
    IopSpu2 spu;

private:
    std::uint32_t read32Slow(std::uint32_t a);
    void write32Slow(std::uint32_t a, std::uint32_t v);
    // Matches the next recorded access; returns its value (for reads).
    std::uint32_t replayAccess(bool write, std::uint32_t a, std::uint32_t size, std::uint32_t value);
    void startSoundDma(std::uint32_t control, std::uint32_t v);
};

static_assert(sizeof(IopMemory::Allocation) == 8);
static_assert(sizeof(IopMemory::DmaStart) == 16);

// The DMA record's padding is stored as zero.
void clearStatePadding(IopMemory::DmaStart& start);

}  // namespace plx::iop::detail
