/*
 * Models IOP memory: main RAM with a per-byte ownership flag, a scratchpad addressed through a 1
 * KiB window, and hardware registers kept in a map, with the interrupt registers and the SPU2
 * window handled apart. It also keeps a first-fit heap over [kHeapBegin, kHeapEnd). Each RAM
 * change calls noteRamWrite before it, so an optional undo log keeps the old bytes and flags. Each
 * change calls markOwned after it, which sets the flags, feeds the optional write log and sets
 * codeWritten when a word marked as native code is touched. While a replay is attached, accesses
 * outside RAM are checked against a recording instead of reaching devices. A sound DMA started by
 * a control write waits as a pending DmaStart for takeDmaStart and is ended by completeSoundDma.
 */
#include "plx/iop/iop_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "plx/state_archive.h"

namespace plx::iop::detail {

namespace {

// Bit 24 of an SPU2 DMA control register: setting it starts a transfer, clearing it while it is
// set cancels one, and completeSoundDma clears it.
constexpr std::uint32_t kDmaStartBit = 1u << 24;

// Overflow-safe range check: p == kRamSize with len 0 passes, as does any empty range inside RAM.
bool fitsRam(std::uint32_t p, std::uint32_t len) { return p <= IopMemory::kRamSize && len <= IopMemory::kRamSize - p; }

// Rounds up to a multiple: roundUp(17, 16) is 32, while roundUp(32, 16) stays 32.
std::uint64_t roundUp(std::uint64_t value, std::uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Only the core 1 control register gives core 1; any other address counts as core 0.
int dmaCore(std::uint32_t control) { return control == IopMemory::kSpu2Dma1Control ? 1 : 0; }

}  // namespace

// Zeroes bytes 4 to 7 of a DmaStart, the padding the name refers to, so the struct's raw bytes
// hold no leftover data.
void clearStatePadding(IopMemory::DmaStart& start) { std::memset(reinterpret_cast<unsigned char*>(&start) + 4, 0, 4); }

// nativeCode holds one bit per RAM word, 32 words per element; reset then zeroes everything.
IopMemory::IopMemory() : ram(kRamSize), owned(kRamSize), nativeCode(kRamSize / 4 / 32), scratchpad(kScratchpadSize) {
    reset();
}

bool IopMemory::isHardwareAddress(std::uint32_t a) {
    const std::uint32_t page = a & 0x1FFFF000;
    return page == 0x1D000000 || (page >= 0x1F801000 && page <= 0x1F8FF000) || (a & 0x1FF00000) == 0x1F900000;
}

// Puts memory in its starting state: interruptControl starts at 1 rather than 0, and the heap,
// pending DMA, SPU2 and native-code marks are cleared as well.
void IopMemory::reset() {
    std::fill(ram.begin(), ram.end(), 0);
    std::fill(owned.begin(), owned.end(), 0);
    std::fill(scratchpad.begin(), scratchpad.end(), 0);
    hardware.clear();
    allocations.clear();
    heapTop = kHeapBegin;
    interruptStatus = 0;
    interruptMask = 0;
    interruptControl = 1;
    pendingDma.reset();
    spu.reset();
    clearNativeCode();
}

// Consumes the next recorded access whatever the outcome. A mismatch in direction, address, size,
// stamp or written value (masked to the size, 0xFFFF for a halfword) only sets diverged, and the
// recorded value is still returned. Past the end of the recording, the result is 0 and diverged is
// set.
std::uint32_t IopMemory::replayAccess(bool write, std::uint32_t a, std::uint32_t size, std::uint32_t value) {
    HardwareReplay& r = *replay;
    if (r.recording == nullptr || r.cursor >= r.recording->size()) {
        r.diverged = true;
        return 0;
    }
    const HardwareAccess& recorded = (*r.recording)[r.cursor++];
    const std::uint32_t sizeMask = size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
    const bool matches = recorded.write == write && recorded.address == a && recorded.size == size &&
        (!write || recorded.value == (value & sizeMask)) && (r.stamp == nullptr || recorded.stamp == *r.stamp);
    if (!matches) r.diverged = true;
    return recorded.value;
}

std::uint32_t IopMemory::replayRead(std::uint32_t a, std::uint32_t size) { return replayAccess(false, a, size, 0); }

void IopMemory::replayWrite(std::uint32_t a, std::uint32_t size, std::uint32_t v) { replayAccess(true, a, size, v); }

// RAM is served first and is never replayed; every other address goes to the replay when one is
// attached. Hardware bytes come out of their aligned word, so a byte at offset 2 of a register is
// bits 16..23.
std::uint8_t IopMemory::read8(std::uint32_t a) {
    const std::uint32_t off = physicalAddress(a);
    if (off < kRamSize) return ram[off];
    if (replay != nullptr) return static_cast<std::uint8_t>(replayAccess(false, a, 1, 0));
    if ((a & 0x1FFFFC00) == 0x1F800000) return scratchpad[a & 0x3FF];
    if ((a & 0x1FFFF800) == kSpu2Window) return static_cast<std::uint8_t>(spu.read16(a & 0x7FE) >> (8 * (a & 1)));
    return static_cast<std::uint8_t>(readHardware32(a & 0x1FFFFFFC) >> (8 * (a & 3)));
}

// off >= kRamSize - 1 also covers a halfword starting on RAM's last byte, which is then replayed
// whole or, without replay, split into two read8 calls. The SPU2 mask keeps bit 0, so only even
// addresses take the direct halfword read.
std::uint16_t IopMemory::read16(std::uint32_t a) {
    const std::uint32_t off = physicalAddress(a);
    if (replay != nullptr && off >= kRamSize - 1) return static_cast<std::uint16_t>(replayAccess(false, a, 2, 0));
    if ((a & 0x1FFFF801) == kSpu2Window) return spu.read16(off - kSpu2Window);
    if (off < kRamSize - 1) {
        std::uint16_t v;
        std::memcpy(&v, ram.data() + off, 2);
        return v;
    }
    return static_cast<std::uint16_t>(read8(a) | read8(a + 1) << 8);
}

// Only aligned words are replayed here; unaligned ones fall through to four read8 calls, each
// replayed on its own when outside RAM. Aligned words outside the scratchpad and hardware ranges
// are also assembled from bytes, little-endian.
std::uint32_t IopMemory::read32Slow(std::uint32_t a) {
    const std::uint32_t off = physicalAddress(a);
    const bool aligned = (a & 3) == 0;
    if (aligned && replay != nullptr) return replayAccess(false, a, 4, 0);
    if ((a & 0x1FFFFC03) == 0x1F800000) {
        std::uint32_t v;
        std::memcpy(&v, scratchpad.data() + (a & 0x3FC), 4);
        return v;
    }
    if (aligned && isHardwareAddress(a)) return readHardware32(off);
    return static_cast<std::uint32_t>(read8(a)) | static_cast<std::uint32_t>(read8(a + 1)) << 8 |
        static_cast<std::uint32_t>(read8(a + 2)) << 16 | static_cast<std::uint32_t>(read8(a + 3)) << 24;
}

// The unsigned subtraction wraps for addresses below the window, so one compare tests
// [kSpu2Window, kSpu2Window + 0x800); a word there is two SPU2 halfwords, low first. The interrupt
// registers never reach the map because writeHardware32 returns before storing them, and unknown
// registers read 0.
std::uint32_t IopMemory::readHardware32(std::uint32_t p) {
    if (p - kSpu2Window < 0x800)
        return spu.read16(p - kSpu2Window) | static_cast<std::uint32_t>(spu.read16(p - kSpu2Window + 2)) << 16;
    if (auto it = hardware.find(p); it != hardware.end()) return it->second;
    switch (p) {
    case kIStat: return interruptStatus;
    case kIMask: return interruptMask;
    case kICtrl: return interruptControl;
    default: return 0;
    }
}

// Works on physical offsets and bypasses replay and ownership; an empty copy with a null
// destination succeeds.
bool IopMemory::readRam(std::uint32_t p, void* dst, std::uint32_t len) const {
    if (!fitsRam(p, len) || (dst == nullptr && len > 0)) return false;
    if (len > 0) std::memcpy(dst, ram.data() + p, len);
    return true;
}

// True only if every byte of the range was written or allocated since the last reset or free; an
// empty range inside RAM counts as owned.
bool IopMemory::ownsRamRange(std::uint32_t p, std::uint32_t len) const {
    if (!fitsRam(p, len)) return false;
    return std::all_of(owned.begin() + p, owned.begin() + p + len, [](std::uint8_t b) { return b != 0; });
}

// Stops at the first zero byte or after max bytes, whichever comes first; the terminator is not
// included. Each byte goes through read8, so the string may come from hardware or from a replay.
std::string IopMemory::readString(std::uint32_t a, std::uint32_t max) {
    std::string text;
    for (std::uint32_t i = 0; i < max; ++i) {
        const std::uint8_t c = read8(a + i);
        if (c == 0) break;
        text.push_back(static_cast<char>(c));
    }
    return text;
}

// The undo entry is taken before the byte changes so that it records the old value, and ownership
// is set afterwards.
void IopMemory::write8(std::uint32_t a, std::uint8_t v) {
    const std::uint32_t off = physicalAddress(a);
    if (off < kRamSize) {
        noteRamWrite(off, 1);
        ram[off] = v;
        markOwned(off, 1);
        return;
    }
    if (replay != nullptr) {
        replayAccess(true, a, 1, v);
        return;
    }
    if ((a & 0x1FFFFC00) == 0x1F800000) {
        scratchpad[a & 0x3FF] = v;
        return;
    }
    if ((a & 0x1FFFF800) == kSpu2Window) {
        const std::uint32_t offset = a & 0x7FE;
        const unsigned shift = 8 * (a & 1);
        const std::uint16_t old = spu.read16(offset);
        spu.write16(offset,
                    static_cast<std::uint16_t>((old & ~(0xFFu << shift)) | static_cast<std::uint32_t>(v) << shift));
        return;
    }
    // Read-modify-write of the containing word: for IStat the other bytes are written back as
    // their current bits, so only zero bits in v acknowledge anything.
    const std::uint32_t word = a & 0x1FFFFFFC;
    const unsigned shift = 8 * (a & 3);
    writeHardware32(word, (readHardware32(word) & ~(0xFFu << shift)) | static_cast<std::uint32_t>(v) << shift);
}

// Routes like read16; the two-byte split for the RAM end or other addresses writes the low byte
// first.
void IopMemory::write16(std::uint32_t a, std::uint16_t v) {
    const std::uint32_t off = physicalAddress(a);
    if (replay != nullptr && off >= kRamSize - 1) {
        replayAccess(true, a, 2, v);
        return;
    }
    if ((a & 0x1FFFF801) == kSpu2Window) {
        spu.write16(off - kSpu2Window, v);
    } else if (off >= kRamSize - 1) {
        write8(a, static_cast<std::uint8_t>(v));
        write8(a + 1, static_cast<std::uint8_t>(v >> 8));
    } else {
        noteRamWrite(off, 2);
        std::memcpy(ram.data() + off, &v, 2);
        markOwned(off, 2);
    }
}

// An aligned word outside the scratchpad goes straight to writeHardware32 with its physical
// offset, without an isHardwareAddress check; unaligned words split into four write8 calls, low
// byte first.
void IopMemory::write32Slow(std::uint32_t a, std::uint32_t v) {
    const std::uint32_t off = physicalAddress(a);
    const bool aligned = (a & 3) == 0;
    if (aligned && replay != nullptr) {
        replayAccess(true, a, 4, v);
        return;
    }
    if (aligned && (a & 0x1FFFFC03) == 0x1F800000) {
        std::memcpy(scratchpad.data() + (a & 0x3FC), &v, 4);
    } else if (aligned) {
        writeHardware32(off, v);
    } else {
        for (std::uint32_t i = 0; i < 4; ++i) write8(a + i, static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

// Same order as write8: undo entry, copy, then ownership. It takes a physical offset and never
// replays.
bool IopMemory::writeRam(std::uint32_t p, const void* src, std::uint32_t len) {
    if (!fitsRam(p, len) || (src == nullptr && len > 0)) return false;
    noteRamWrite(p, len);
    if (len > 0) std::memcpy(ram.data() + p, src, len);
    markOwned(p, len);
    return true;
}

bool IopMemory::zeroRam(std::uint32_t p, std::uint32_t len) {
    if (!fitsRam(p, len)) return false;
    noteRamWrite(p, len);
    std::fill_n(ram.begin() + p, len, 0);
    markOwned(p, len);
    return true;
}

// A sound DMA control write with the start bit clear cancels only a transfer whose stored control
// had it set. Any write with the bit set starts a new transfer, even while one is running, and the
// value is stored first so startSoundDma sees it.
void IopMemory::writeHardware32(std::uint32_t p, std::uint32_t v) {
    if (p - kSpu2Window < 0x800) {
        spu.write16(p - kSpu2Window, static_cast<std::uint16_t>(v));
        spu.write16(p - kSpu2Window + 2, static_cast<std::uint16_t>(v >> 16));
        return;
    }
    switch (p) {
    case kIStat: interruptStatus &= v; return;  // writing 0 bits acknowledges
    case kIMask: interruptMask = v; return;
    case kICtrl: interruptControl = v & 1; return;
    default: break;
    }
    const bool soundDma = p == kSpu2Dma0Control || p == kSpu2Dma1Control;
    if (soundDma && (v & kDmaStartBit) == 0) {
        if (auto it = hardware.find(p); it != hardware.end() && (it->second & kDmaStartBit) != 0)
            spu.cancelDma(static_cast<std::uint32_t>(dmaCore(p)));
    }
    hardware[p] = v;
    if (soundDma && (v & kDmaStartBit) != 0) startSoundDma(p, v);
}

// MADR sits 8 bytes below the control register and BCR 4 below. The word count is the block size
// (low 16 bits of BCR) times the block count (high 16 bits), each 0 read as 1, clipped to the RAM
// left after start. For example, BCR 0x00040010 gives 16 * 4 = 64 words, or 256 bytes.
void IopMemory::startSoundDma(std::uint32_t control, std::uint32_t v) {
    const auto bcrEntry = hardware.find(control - 4);
    const std::uint32_t bcr = bcrEntry != hardware.end() ? bcrEntry->second : 0;
    const std::uint32_t madr = hardware[control - 8];
    const std::uint32_t start = madr & 0x1FFFFF;
    const std::uint64_t blockSize = (bcr & 0xFFFF) == 0 ? 1 : (bcr & 0xFFFF);
    const std::uint64_t blockCount = (bcr >> 16) == 0 ? 1 : (bcr >> 16);
    const std::uint32_t words =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(blockSize * blockCount, (kRamSize - start) / 4));
    const std::uint32_t core = static_cast<std::uint32_t>(dmaCore(control));
    // Bit 0 of the control value selects RAM to SPU2; otherwise SPU2 data lands in RAM and is
    // logged for undo and marked owned like any other RAM write.
    if ((v & 1) != 0) {
        spu.dmaTransfer(core, true, ram.data() + start, words);
    } else {
        noteRamWrite(start, words * 4);
        spu.dmaTransfer(core, false, ram.data() + start, words);
        markOwned(start, words * 4);
    }
    // MADR advances past the transferred bytes, kept within 21 bits, and the new pending start
    // replaces any earlier one not yet taken.
    hardware[control - 8] = (madr + words * 4) & 0x1FFFFF;
    pendingDma = DmaStart{core == 1 ? kSpu2Dma1Interrupt : kSpu2Dma0Interrupt, spu.dmaCompletionCycles(core, words)};
}

// Returns false and touches nothing for an empty or out-of-range span. codeWritten stays set, once
// any touched word carries a native-code bit, until clearNativeCode; for example, p 6 and len 4
// test words 1 and 2.
bool IopMemory::markOwned(std::uint32_t p, std::uint32_t len) {
    if (len == 0 || !fitsRam(p, len)) return false;
    std::fill_n(owned.begin() + p, len, 1);
    if (writeLog != nullptr) writeLog->emplace_back(p, len);
    if (!codeWritten) {
        for (std::uint32_t word = p / 4; word <= (p + len - 1) / 4; ++word) {
            if ((nativeCode[word / 32] >> (word % 32) & 1) != 0) {
                codeWritten = true;
                break;
            }
        }
    }
    return true;
}

// Clamps the range to RAM, so a range running past the end marks words only up to RAM's last word.
void IopMemory::markNativeCode(std::uint32_t p, std::uint32_t len, bool on) {
    if (p >= kRamSize || len == 0) return;
    const std::uint32_t end = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{p} + len, kRamSize));
    for (std::uint32_t word = p / 4; word <= (end - 1) / 4; ++word) {
        if (on)
            nativeCode[word / 32] |= 1u << (word % 32);
        else
            nativeCode[word / 32] &= ~(1u << (word % 32));
    }
}

void IopMemory::clearNativeCode() {
    std::fill(nativeCode.begin(), nativeCode.end(), 0);
    codeWritten = false;
}

// Copies the bytes and ownership flags that are about to change; it is skipped without an undo log
// or for an empty or out-of-range span.
void IopMemory::noteRamWrite(std::uint32_t p, std::uint32_t len) {
    if (undoLog == nullptr || p >= kRamSize || len == 0 || len > kRamSize - p) return;
    undoLog->push_back(RamUndo{p, std::vector<std::uint8_t>(ram.begin() + p, ram.begin() + p + len),
                               std::vector<std::uint8_t>(owned.begin() + p, owned.begin() + p + len)});
}

// Sizes round up to 16 bytes, with 0 counting as 16, so a request of 20 takes 32. A fixed address
// ignores alignment, must fit inside [kHeapBegin, kHeapEnd) without overlap, and leaves heapTop as
// it is. Returns 0 on failure; a taken block is marked owned, but its RAM is not cleared.
std::uint32_t IopMemory::allocate(std::uint32_t requested, std::uint32_t alignment,
                                  std::optional<std::uint32_t> fixedAddress) {
    const std::uint64_t size = requested == 0 ? 16 : roundUp(requested, 16);
    auto overlaps = [&](std::uint64_t at) -> const Allocation* {
        for (const Allocation& block : allocations)
            if (at < std::uint64_t{block.address} + block.size && block.address < at + size) return &block;
        return nullptr;
    };
    auto take = [&](std::uint32_t at) {
        allocations.push_back(Allocation{at, static_cast<std::uint32_t>(size)});
        noteRamWrite(at, static_cast<std::uint32_t>(size));
        markOwned(at, static_cast<std::uint32_t>(size));
    };
    if (fixedAddress) {
        const std::uint64_t at = *fixedAddress;
        if (at < kHeapBegin || at + size > kHeapEnd || overlaps(at) != nullptr) return 0;
        take(*fixedAddress);
        return *fixedAddress;
    }
    // Alignment below 4 becomes 4. With align 64 and a 32-byte block at the aligned heap start,
    // the next candidate is that start plus 64.
    const std::uint64_t align = alignment < 4 ? 4 : alignment;
    std::uint64_t candidate = roundUp(kHeapBegin, align);
    // First fit: every overlap moves the candidate past that block and restarts the walk; the
    // candidate only grows, so the walk ends.
    while (candidate <= kHeapEnd) {
        const Allocation* block = overlaps(candidate);
        if (block == nullptr) break;
        candidate = roundUp(std::uint64_t{block->address} + block->size, align);
    }
    if (candidate > kHeapEnd || kHeapEnd - candidate < size) {
        std::fprintf(stderr, "[iop:mem] allocate(0x%x) failed: heap exhausted (%zu blocks live)\n",
                     static_cast<unsigned>(size), allocations.size());
        return 0;
    }
    take(static_cast<std::uint32_t>(candidate));
    heapTop = std::max<std::uint32_t>(heapTop, static_cast<std::uint32_t>(candidate + size));
    return static_cast<std::uint32_t>(candidate);
}

// Frees only by a block's exact start address. The block's ownership flags are cleared, but its
// RAM bytes stay and no undo entry is made.
bool IopMemory::freeAllocation(std::uint32_t address) {
    const auto it = std::find_if(allocations.begin(), allocations.end(),
                                 [&](const Allocation& block) { return block.address == address; });
    if (it == allocations.end()) return false;
    if (it->address < kRamSize) {
        const std::uint32_t len = std::min<std::uint32_t>(it->size, kRamSize - it->address);
        std::fill_n(owned.begin() + it->address, len, 0);
    }
    allocations.erase(it);
    return true;
}

// Finds the largest free gap in the heap by walking the blocks in address order, with cursor at
// the end of the furthest block so far, so overlapping blocks count once. With a heap of [0x1000,
// 0x9000) and blocks of 0x1000 at 0x2000 and 0x5000, the gaps are 0x1000, 0x2000 and 0x3000,
// giving 0x3000.
std::uint32_t IopMemory::maxFreeMemory() const {
    if (allocations.empty()) return kHeapEnd - kHeapBegin;
    std::vector<Allocation> blocks;
    for (const Allocation& block : allocations)
        if (block.address <= kHeapEnd - 1 && std::uint64_t{block.address} + block.size > kHeapBegin)
            blocks.push_back(block);
    std::sort(blocks.begin(), blocks.end(),
              [](const Allocation& a, const Allocation& b) { return a.address < b.address; });
    std::uint64_t cursor = kHeapBegin, best = 0;
    for (const Allocation& block : blocks) {
        if (cursor < block.address && block.address - cursor >= best) best = block.address - cursor;
        const std::uint64_t end = std::uint64_t{block.address} + block.size;
        if (end > cursor) cursor = end;
    }
    if (cursor <= kHeapEnd - 1 && kHeapEnd - cursor >= best) return static_cast<std::uint32_t>(kHeapEnd - cursor);
    return static_cast<std::uint32_t>(best);
}

// Returns the first block holding the address, searched in allocation order.
std::optional<IopMemory::Allocation> IopMemory::allocationContaining(std::uint32_t a) const {
    for (const Allocation& block : allocations)
        if (block.address <= a && a < std::uint64_t{block.address} + block.size) return block;
    return std::nullopt;
}

// Hands out a started sound DMA once; a second call returns nothing until another transfer starts.
std::optional<IopMemory::DmaStart> IopMemory::takeDmaStart() {
    std::optional<DmaStart> start = pendingDma;
    pendingDma.reset();
    return start;
}

// Any other interrupt number is ignored. Clearing the start bit means a later control write
// without it will not cancel the finished transfer.
void IopMemory::completeSoundDma(std::int32_t interrupt) {
    if (interrupt != kSpu2Dma0Interrupt && interrupt != kSpu2Dma1Interrupt) return;
    const bool core1 = interrupt == kSpu2Dma1Interrupt;
    hardware[core1 ? kSpu2Dma1Control : kSpu2Dma0Control] &= ~kDmaStartBit;
    spu.completeDma(core1 ? 1 : 0);
}

bool IopMemory::soundDmaActive(std::int32_t interrupt) const {
    if (interrupt != kSpu2Dma0Interrupt && interrupt != kSpu2Dma1Interrupt) return false;
    const auto it = hardware.find(interrupt == kSpu2Dma1Interrupt ? kSpu2Dma1Control : kSpu2Dma0Control);
    return it != hardware.end() && (it->second & kDmaStartBit) != 0;
}

// Writing and reading must visit fields in the same order: the memory vectors, the hardware map,
// the allocations, the four heap and interrupt words, the pending flag, the DmaStart size and
// bytes, then the SPU2 section. With no pending DMA, a default DmaStart is still written, so the
// layout never varies.
void IopMemory::serializeState(StateArchive& archive) {
    if (archive.writing()) {
        archive.tag("IMEM");
        archive.vector(ram);
        archive.vector(owned);
        archive.vector(scratchpad);
        archive.podMap(hardware);
        archive.vector(allocations);
        archive.value(heapTop);
        archive.value(interruptStatus);
        archive.value(interruptMask);
        archive.value(interruptControl);
        bool pending = pendingDma.has_value();
        archive.value(pending);
        archive.size(sizeof(DmaStart));
        DmaStart start = pendingDma.value_or(DmaStart{});
        archive.items(&start, 1);
        spu.serializeState(archive);
        return;
    }
    // Everything is read aside first and taken over only when the SPU2 section behind it was read too,
    // so a refused state changes nothing.
    std::vector<std::uint8_t> newRam, newOwned, newScratchpad;
    std::unordered_map<std::uint32_t, std::uint32_t> newHardware;
    std::vector<Allocation> newAllocations;
    std::uint32_t words[4] = {};
    bool pending = false;
    DmaStart start{};
    archive.tag("IMEM");
    archive.vector(newRam);
    archive.vector(newOwned);
    archive.vector(newScratchpad);
    // Wrong sizes throw StateError before any member changes.
    if (newRam.size() != kRamSize || newOwned.size() != kRamSize || newScratchpad.size() != kScratchpadSize)
        throw StateError("state file holds IOP memory of the wrong size");
    archive.podMap(newHardware);
    archive.vector(newAllocations);
    // heapTop and the three interrupt registers, in the order the writer stores them.
    for (std::uint32_t& word : words) archive.value(word);
    archive.value(pending);
    archive.size(sizeof(DmaStart));
    archive.items(&start, 1);
    spu.serializeState(archive);
    ram = std::move(newRam);
    owned = std::move(newOwned);
    scratchpad = std::move(newScratchpad);
    hardware = std::move(newHardware);
    allocations = std::move(newAllocations);
    heapTop = words[0];
    interruptStatus = words[1];
    interruptMask = words[2];
    interruptControl = words[3];
    if (pending)
        pendingDma = start;
    else
        pendingDma.reset();
}

}  // namespace plx::iop::detail
