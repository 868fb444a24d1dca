/*
 * Tests IopMemory, the IOP address space: 2 MiB of RAM reached through segment mirrors, a
 * scratchpad, an SPU2 register window, interrupt controller registers and a map of other hardware
 * registers. It also covers DMA to and from sound RAM, a heap allocator, ownership and native-code
 * bookkeeping, write and undo logs, replay of recorded hardware accesses, and state serialization.
 * Each test builds a fresh IopMemory, drives it through read and write calls at guest addresses,
 * and checks both the returned values and the public fields that hold its state. The replay and
 * undo tests attach caller-owned logs through pointer fields and detach them before those logs go
 * out of scope.
 */
#include "plx/iop/iop_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "plx/state_archive.h"

namespace {

using plx::iop::detail::HardwareAccess;
using plx::iop::detail::HardwareReplay;
using plx::iop::detail::IopMemory;

// Segment bits are dropped before decoding, so 0x80001000 and 0xA0001000 both reach RAM offset
// 0x1000. Bytes are little-endian, so the word 0x11223344 gives the halfword 0x1122 at offset 2
// and the byte 0x11 at offset 3.
TEST(IopMemoryAccess, AddressDecoding) {
    IopMemory m;
    m.write32(0x1000, 0x11223344);
    m.write32(0x00200000, 0x55);  // not RAM: a register of the map
    struct Case {
        std::uint32_t address;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {0x80001000, 0x11223344},                   // segment bits dropped
        {0xA0001000, 0x11223344}, {0x00201000, 0},  // no mirror above 2 MiB
        {0x00200000, 0x55},       {0x1F801074, 0},  // I_MASK
        {0x1F801078, 1},                            // I_CTRL after reset
    };
    // Each failing case prints its address in hex, which identifies the row.
    for (const Case& c : cases) EXPECT_EQ(m.read32(c.address), c.expected) << std::hex << c.address;
    EXPECT_EQ(m.read16(0x80001002), 0x1122);
    EXPECT_EQ(m.read16(0x1001), 0x2233);  // unaligned RAM halfword
    // 0x1FC01003 is not a RAM address and nothing was stored there, so the byte reads as 0.
    EXPECT_EQ(m.read8(0x9FC01003), 0);
    EXPECT_EQ(m.read8(0x80001003), 0x11);

    // A misaligned word across the end of RAM: two RAM bytes, then two bytes of the register map.
    m.write8(0x1FFFFE, 0xAA);
    m.write8(0x1FFFFF, 0xBB);
    m.write32(0x200000, 0x0000DDCC);
    // Bytes 0xAA and 0xBB from RAM form the low half, and the register's low bytes 0xCC and 0xDD
    // form the high half: 0xDDCCBBAA.
    EXPECT_EQ(m.read32(0x1FFFFE), 0xDDCCBBAAu);

    // isHardwareAddress is static and also ignores segment bits (0xBF801070). It covers the last
    // halfword of the SPU2 window, 0x1F9007FE, but neither the scratchpad nor RAM.
    EXPECT_TRUE(IopMemory::isHardwareAddress(0x1D000010));
    EXPECT_TRUE(IopMemory::isHardwareAddress(0xBF801070));
    EXPECT_TRUE(IopMemory::isHardwareAddress(0x1F9007FE));
    EXPECT_FALSE(IopMemory::isHardwareAddress(0x1F800000));  // scratchpad
    EXPECT_FALSE(IopMemory::isHardwareAddress(0x00100000));
}

// The scratchpad at 0x1F800000 and the SPU2 window at 0x1F900000 are served by their own storage,
// so neither adds an entry to the hardware map.
TEST(IopMemoryAccess, ScratchpadAndSpu2Window) {
    IopMemory m;
    m.write32(0x1F800010, 0xCAFEBABE);
    EXPECT_EQ(m.read32(0x9F800010), 0xCAFEBABEu);
    EXPECT_EQ(m.read8(0x1F800011), 0xBA);
    m.write8(0x1F8003FF, 7);
    EXPECT_EQ(m.scratchpad[0x3FF], 7);
    EXPECT_TRUE(m.hardware.empty());

    m.write16(0x1F900000 + 0x19A, 0x8000);  // core 0 ATTR
    EXPECT_EQ(m.spu.read16(0x19A), 0x8000);
    // A 32-bit write into the window is split into two 16-bit register writes, and the low half
    // goes to the lower register.
    m.write32(0x1F900000 + 0x188, 0x00AB1234);  // VMIXL pair through one word
    EXPECT_EQ(m.spu.read16(0x188), 0x1234);
    EXPECT_EQ(m.spu.read16(0x18A), 0x00AB);
    EXPECT_EQ(m.read32(0x1F900188), 0x00AB1234u);
    // A byte write to the odd address replaces only the high byte of register 0x188, so 0x1234
    // becomes 0x5634.
    m.write8(0x1F900189, 0x56);  // byte read-modify-write of one register
    EXPECT_EQ(m.spu.read16(0x188), 0x5634);
    EXPECT_EQ(m.read16(0xBF900188), 0x5634);
    EXPECT_TRUE(m.hardware.empty());
}

// I_STAT writes are ANDed into the status (3 & 0xFFFF0000 = 0, 3 & 2 = 2). I_MASK stores the value
// as written. I_CTRL keeps only bit 0 (3 gives 1, 2 gives 0) and starts at 1.
TEST(IopMemoryAccess, InterruptControllerRegisters) {
    struct Case {
        const char* name;
        std::uint32_t status;
        std::uint32_t address;
        std::uint32_t value;
        std::uint32_t expectStatus, expectMask, expectControl;
    };
    const Case cases[] = {
        {"I_STAT acknowledges by writing 0 bits", 3, 0x1F801070, 0xFFFF0000, 0, 0, 1},
        {"I_STAT keeps the bits written as 1", 3, 0x1F801070, 0x00000002, 2, 0, 1},
        {"I_MASK stores", 0, 0x1F801074, 0x1234, 0, 0x1234, 1},
        {"I_CTRL keeps bit 0", 0, 0x1F801078, 3, 0, 0, 1},
        {"I_CTRL cleared", 0, 0x1F801078, 2, 0, 0, 0},
    };
    // A fresh memory for each case makes interruptMask and interruptControl start from their reset
    // values.
    for (const Case& c : cases) {
        IopMemory m;
        m.interruptStatus = c.status;
        m.write32(c.address, c.value);
        EXPECT_EQ(m.interruptStatus, c.expectStatus) << c.name;
        EXPECT_EQ(m.interruptMask, c.expectMask) << c.name;
        EXPECT_EQ(m.interruptControl, c.expectControl) << c.name;
        EXPECT_TRUE(m.hardware.empty()) << c.name;
        // Reading I_STAT back through the bus must return the field the write changed.
        EXPECT_EQ(m.read32(0x1F801070), c.expectStatus) << c.name;
    }
}

// Each case sets MADR at 0x1F8010C0, optionally BCR at 0x1F8010C4, and starts the channel through
// 0x1F8010C8. The transfer runs at once, advancing MADR and the SPU2 transfer address. Its
// completion is queued as a DMA start carrying interrupt 36 and a delay.
TEST(IopMemoryDma, TransfersBetweenRamAndSoundRam) {
    struct Case {
        const char* name;
        std::uint32_t madr, bcr;
        bool setBcr;
        std::uint32_t words;
        std::uint32_t madrAfter;
    };
    // BCR 0x00030010 means 3 blocks of 0x10 words, 48 words in all, so MADR moves by 48 * 4 = 0xC0
    // to 0x10C0. Starting from 0x1FFFF8, only the last two RAM words move and MADR reads back as
    // 0.
    const Case cases[] = {
        {"BCR 0 moves one word", 0x1000, 0, true, 1, 0x1004},
        {"no BCR written moves one word", 0x1000, 0, false, 1, 0x1004},
        {"blocks times size", 0x1000, 0x00030010, true, 48, 0x10C0},
        {"stops at the end of RAM", 0x1FFFF8, 0x00000010, true, 2, 0},
    };
    for (const Case& c : cases) {
        IopMemory m;
        // Each word gets a distinct pattern, from 0 to 0x3F3F3F3F.
        for (std::uint32_t i = 0; i < 64; ++i) m.write32(0x1000 + 4 * i, 0x01010101u * i);
        m.write32(0x1FFFF8, 0xAAAAAAAA);
        m.write32(0x1FFFFC, 0xBBBBBBBB);
        m.write32(0x1F8010C0, c.madr);
        if (c.setBcr) m.write32(0x1F8010C4, c.bcr);
        m.spu.write16(0x1A8, 0);
        m.spu.write16(0x1AA, 0x100);        // TSA
        m.write32(0x1F8010C8, 0x01000201);  // start, RAM to SPU2
        EXPECT_EQ(m.read32(0x1F8010C0), c.madrAfter) << c.name;
        // Each 32-bit word moved advances the transfer address by 2.
        EXPECT_EQ(m.spu.read16(0x1AA), 0x100 + 2 * c.words) << c.name;
        // takeDmaStart hands the pending start over once, and the next call finds nothing.
        const auto start = m.takeDmaStart();
        ASSERT_TRUE(start.has_value()) << c.name;
        EXPECT_EQ(start->interrupt, 36);
        EXPECT_EQ(start->delay, m.spu.dmaCompletionCycles(0, c.words));
        EXPECT_FALSE(m.takeDmaStart().has_value());
        EXPECT_TRUE(m.soundDmaActive(36));
        // completeSoundDma ends the transfer and clears bit 24 of CHCR, so 0x01000201 reads back
        // as 0x00000201.
        m.completeSoundDma(36);
        EXPECT_FALSE(m.soundDmaActive(36));
        EXPECT_EQ(m.read32(0x1F8010C8), 0x00000201u);
    }

    // SPU2 to RAM on core 1: the words arrive in RAM and become owned.
    IopMemory m;
    // Core 1's registers sit 0x400 above core 0's. Two data-port writes at transfer address 0x200
    // fill sound RAM, and the address is then set back to 0x200 so the DMA reads those two
    // halfwords.
    m.spu.write16(0x400 + 0x1AA, 0x200);
    m.spu.write16(0x400 + 0x1AC, 0x1234);  // data port
    m.spu.write16(0x400 + 0x1AC, 0x5678);
    m.spu.write16(0x400 + 0x1AA, 0x200);
    // This channel reports interrupt 40: MADR 0x3000, BCR 1 for one word, and a CHCR with bit 0
    // clear, unlike the 0x01000201 used for RAM to SPU2 above.
    m.write32(0x1F801500, 0x3000);
    m.write32(0x1F801504, 1);
    m.write32(0x1F801508, 0x01000200);
    // The first halfword lands in the low half of the RAM word.
    EXPECT_EQ(m.read32(0x3000), 0x56781234u);
    EXPECT_TRUE(m.ownsRamRange(0x3000, 4));
    EXPECT_EQ(m.takeDmaStart()->interrupt, 40);
    EXPECT_TRUE(m.soundDmaActive(40));
    // Only the started channel counts as active; interrupt 37 has no transfer.
    EXPECT_FALSE(m.soundDmaActive(37));
    // Clearing the start bit of an active channel cancels the SPU2's transfer.
    m.spu.write16(0x400 + 0x1B0, 2);
    std::vector<std::uint8_t> stream(1024);
    m.spu.dmaTransfer(1, true, stream.data(), 256);
    m.write32(0x1F801508, 0x00000200);
    EXPECT_EQ(m.spu.dmaCompletionCycles(1, 256), 512u);  // queue gone, not streaming
}

// The heap starts at 0x80000 and ends at 0x80000 + 0x170000 = 0x1F0000. A size-0 request becomes
// 16 bytes. The size-1 request with alignment 64 lands at 0x80040. A fixed request returns 0 when
// it is below the heap, overlaps a block or runs past the end. The 0x20 request first-fits into
// the gap from 0x80010 to 0x8003F.
TEST(IopMemoryHeap, AllocationSequence) {
    IopMemory m;
    EXPECT_EQ(m.maxFreeMemory(), 0x170000u);
    struct Step {
        std::uint32_t size, alignment;
        std::optional<std::uint32_t> fixed;
        std::uint32_t expected;
    };
    const Step steps[] = {
        {0, 0, std::nullopt, 0x80000},  // size 16
        {1, 64, std::nullopt, 0x80040},
        {0x100, 0, 0x7FFFF, 0},            // below the heap
        {0x100, 0, 0x90000, 0x90000},      // fixed
        {0x10, 0, 0x90080, 0},             // overlaps the fixed block
        {0x20, 4, std::nullopt, 0x80010},  // first fit
        {0x10000, 16, std::nullopt, 0x90100},
        {0x10, 0, 0x1EFFF0, 0x1EFFF0},  // ends exactly at the heap's end
        {0x20, 0, 0x1EFFF0, 0},
    };
    for (const Step& s : steps) EXPECT_EQ(m.allocate(s.size, s.alignment, s.fixed), s.expected) << std::hex << s.size;
    // 0x90100 + 0x10000 = 0xA0100, the end of the last non-fixed block.
    EXPECT_EQ(m.heapTop, 0xA0100u);  // fixed blocks leave it alone
    // The size-1 block still owns a full 16 bytes.
    EXPECT_TRUE(m.ownsRamRange(0x80040, 16));
    EXPECT_EQ(m.allocationContaining(0x9004F)->address, 0x90000u);
    // 0x80030 falls in the free gap between the 0x20 block (0x80010..0x8002F) and the block at
    // 0x80040.
    EXPECT_FALSE(m.allocationContaining(0x80030).has_value());
    EXPECT_FALSE(m.freeAllocation(0x80044));  // inside, not at the start
    EXPECT_TRUE(m.freeAllocation(0x80040));
    // Freeing a block also gives up ownership of its bytes.
    EXPECT_FALSE(m.ownsRamRange(0x80040, 1));
    EXPECT_EQ(m.allocate(0x20000000, 0, std::nullopt), 0u);  // exhausted
    // No address inside the heap is aligned to 0x80000000, so the request fails.
    EXPECT_EQ(m.allocate(16, 0x80000000u, std::nullopt), 0u);

    IopMemory one;
    // A fixed block placed at the heap's start does not move heapTop.
    one.allocate(0x10000, 0, 0x80000);
    EXPECT_EQ(one.heapTop, 0x80000u);
    // 0x1F0000 - 0x90000 = 0x160000 stays free behind the first block.
    EXPECT_EQ(one.maxFreeMemory(), 0x160000u);
    // After a block at 0x100000..0x10000F, the largest gap is 0x1F0000 - 0x100010 = 0xEFFF0,
    // larger than the 0x70000 gap in front of it.
    one.allocate(0x10, 0, 0x100000);
    EXPECT_EQ(one.maxFreeMemory(), 0xEFFF0u);  // the tail behind the second block
}

// Ranges are checked against the 0x200000-byte end of RAM. An empty range may sit exactly at the
// end but not past it, and a range crossing the end fails. markOwned refuses empty or crossing
// ranges. readRam and writeRam fail the same way, and writeRam also refuses a null source.
TEST(IopMemoryBookkeeping, OwnershipNativeCodeAndWriteLog) {
    IopMemory m;
    EXPECT_TRUE(m.ownsRamRange(0, 0));
    EXPECT_TRUE(m.ownsRamRange(0x200000, 0));
    EXPECT_FALSE(m.ownsRamRange(0x200001, 0));
    EXPECT_FALSE(m.ownsRamRange(0x1FFFFF, 2));
    EXPECT_FALSE(m.markOwned(0x1000, 0));
    EXPECT_FALSE(m.markOwned(0x1FFFFF, 2));
    std::vector<std::uint8_t> buffer(8);
    EXPECT_FALSE(m.readRam(0x1FFFFC, buffer.data(), 8));
    EXPECT_TRUE(m.readRam(0x200000, nullptr, 0));
    EXPECT_FALSE(m.writeRam(0x1000, nullptr, 4));

    // writeLog receives an (address, size) pair for every RAM write, whether or not the write
    // touches native code.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> log;
    m.writeLog = &log;
    // The native range covers 0x2000..0x2007; only writes inside it raise codeWritten.
    m.markNativeCode(0x2000, 8, true);
    m.write32(0x1000, 1);
    EXPECT_FALSE(m.codeWritten);
    m.write8(0x2007, 1);  // second native word
    EXPECT_TRUE(m.codeWritten);
    // clearNativeCode drops the ranges and resets the flag, so the same write no longer raises it,
    // though it is still logged.
    m.clearNativeCode();
    EXPECT_FALSE(m.codeWritten);
    m.write8(0x2007, 1);
    EXPECT_FALSE(m.codeWritten);
    m.markNativeCode(0x1FFFFC, 100, true);  // clipped at the end of RAM
    m.write8(0x1FFFFF, 1);
    EXPECT_TRUE(m.codeWritten);
    EXPECT_EQ(
        log,
        (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x1000, 4}, {0x2007, 1}, {0x2007, 1}, {0x1FFFFF, 1}}));
    m.writeLog = nullptr;

    // Stored little-endian, the bytes are 'a', 'b', 'c', 0.
    m.write32(0x3000, 0x00636261);  // "abc"
    // readString ignores segment bits and stops at the NUL byte or at the length limit, whichever
    // comes first.
    EXPECT_EQ(m.readString(0x80003000, 64), "abc");
    EXPECT_EQ(m.readString(0x3000, 2), "ab");
}

// While replay is set, hardware accesses are matched in order against the recorded entries and
// consumed. Reads return the recorded value and writes are dropped, so SPU2 registers, the
// interrupt controller and the hardware map stay unchanged.
TEST(IopMemoryReplay, RecordedAccessesStandInForHardware) {
    IopMemory m;
    std::vector<HardwareAccess> recording = {
        {0x1F801070, 4, 0x8, false, 0},
        {0xBF900000 + 0x19A, 2, 0x8000, true, 0},
        {0x1F801450, 1, 0xAB, false, 0},
        {0x1F801074, 4, 0x1, true, 0},
    };
    // The initializer gives the recording, a stamp pointer (null here), the cursor and the
    // diverged flag, in that order.
    HardwareReplay replay{&recording, nullptr, 0, false};
    m.replay = &replay;
    EXPECT_EQ(m.read32(0x1F801070), 0x8u);
    m.write16(0xBF90019A, 0x8000);
    EXPECT_EQ(m.read8(0x1F801450), 0xAB);
    m.write32(0x1F801074, 1);
    EXPECT_FALSE(replay.diverged);
    // All four entries were consumed in order.
    EXPECT_EQ(replay.cursor, 4u);
    // Nothing reached the hardware state.
    EXPECT_EQ(m.spu.read16(0x19A), 0);
    EXPECT_EQ(m.interruptMask, 0u);
    EXPECT_TRUE(m.hardware.empty());
    // RAM is not part of the recording.
    m.write32(0x100, 5);
    EXPECT_EQ(m.read32(0x100), 5u);

    // A mismatch diverges, and a read still returns the recorded value.
    std::vector<HardwareAccess> other = {{0x1F801070, 4, 0x77, false, 0}, {0x1F801078, 4, 0, true, 0}};
    std::uint64_t stamp = 9;
    // The stamp pointer now reads 9 while the entries are stamped 0. Each mismatch sets diverged,
    // which the test clears before the next check.
    HardwareReplay second{&other, &stamp, 0, false};
    m.replay = &second;
    EXPECT_EQ(m.read16(0x1F801070), 0x77);  // size differs
    EXPECT_TRUE(second.diverged);
    second.diverged = false;
    m.replayWrite(0x1F801078, 4, 0);  // stamp differs
    EXPECT_TRUE(second.diverged);
    second.diverged = false;
    // With both entries used up, a read returns 0 and marks divergence.
    EXPECT_EQ(m.replayRead(0x1F801070, 4), 0u);  // recording used up
    EXPECT_TRUE(second.diverged);
    // Once detached, writes reach the interrupt controller again.
    m.replay = nullptr;
    m.write32(0x1F801074, 3);
    EXPECT_EQ(m.interruptMask, 3u);
}

// Each RamUndo holds an address plus the RAM and ownership bytes that a write, writeRam, zeroRam
// or allocate call replaces. Copying the records back in reverse order restores the state from
// before the first logged change, even where records overlap.
TEST(IopMemoryUndo, ReversedUndoRecordsRestoreRamAndOwnership) {
    // A fixed seed makes every round reproducible.
    std::mt19937 random(17);
    for (int round = 0; round < 20; ++round) {
        IopMemory m;
        // The pre-fill happens before logging starts, so the undo log covers only the 200
        // operations below.
        for (int i = 0; i < 50; ++i) m.write32(0x10000 + 4 * (random() % 4096), static_cast<std::uint32_t>(random()));
        const std::vector<std::uint8_t> ramBefore = m.ram;
        const std::vector<std::uint8_t> ownedBefore = m.owned;
        std::vector<IopMemory::RamUndo> undo;
        m.undoLog = &undo;
        for (int i = 0; i < 200; ++i) {
            const std::uint32_t a = 0x10000 + random() % 0x4000;
            const std::uint32_t v = static_cast<std::uint32_t>(random());
            switch (random() % 6) {
            case 0: m.write8(a, static_cast<std::uint8_t>(v)); break;
            case 1: m.write16(a, static_cast<std::uint16_t>(v)); break;
            case 2: m.write32(a & ~3u, v); break;
            case 3: {
                std::vector<std::uint8_t> bytes(v % 64, static_cast<std::uint8_t>(v));
                m.writeRam(a, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
                break;
            }
            case 4: m.zeroRam(a, v % 100); break;
            default: m.allocate(v % 256, 16, std::nullopt); break;
            }
        }
        m.undoLog = nullptr;
        // This guard rules out a round in which nothing changed, which would pass trivially.
        ASSERT_NE(m.ram, ramBefore);
        for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
            std::copy(it->ram.begin(), it->ram.end(), m.ram.begin() + it->address);
            std::copy(it->owned.begin(), it->owned.end(), m.owned.begin() + it->address);
        }
        EXPECT_EQ(m.ram, ramBefore) << round;
        EXPECT_EQ(m.owned, ownedBefore) << round;
    }
}

// Serializes through a writing StateArchive and returns its bytes. serializeState serves both
// directions, and the archive it is given decides whether it reads or writes.
std::vector<std::uint8_t> save(IopMemory& m) {
    plx::StateArchive archive;
    m.serializeState(archive);
    return archive.takeBuffer();
}

TEST(IopMemoryState, RoundTripAndRefusals) {
    IopMemory m;
    m.write32(0x1234, 0xDEADBEEF);
    m.write32(0x1F800004, 9);
    m.write32(0x1F801450, 0x77);
    m.allocate(0x40, 0, std::nullopt);
    m.interruptStatus = 5;
    m.write32(0x1F8010C8, 0x01000001);
    m.spu.write16(0x19A, 0x8000);
    // Bytes 4..7 of the pending DMA record are padding. Filling them with 0xEE checks that they
    // are stored as zero, so equal states save equal bytes.
    std::memset(reinterpret_cast<unsigned char*>(&*m.pendingDma) + 4, 0xEE, 4);  // garbage in the padding
    const std::vector<std::uint8_t> state = save(m);
    EXPECT_EQ(std::vector<std::uint8_t>(state.begin(), state.begin() + 4),
              (std::vector<std::uint8_t>{'I', 'M', 'E', 'M'}));

    IopMemory restored;
    // Native-code marks are set before the restore so that the restore can be shown to keep them.
    restored.markNativeCode(0, 4, true);
    plx::StateArchive reader(state);
    restored.serializeState(reader);
    EXPECT_EQ(reader.remaining(), 0u);
    // The restored memory must save the identical byte sequence.
    EXPECT_EQ(save(restored), state);
    EXPECT_EQ(restored.read32(0x1234), 0xDEADBEEFu);
    EXPECT_EQ(restored.read32(0x1F801450), 0x77u);
    EXPECT_EQ(restored.takeDmaStart()->interrupt, 36);
    EXPECT_EQ(restored.spu.read16(0x19A), 0x8000);
    EXPECT_EQ(restored.nativeCode[0], 1u);  // not part of the state

    // A section other than "SPU2" behind "IMEM" is named in the message, and nothing changes.
    IopMemory target;
    target.write32(0x10, 0x10);
    std::vector<std::uint8_t> wrong = state;
    // Finds the SPU2 tag that follows the IMEM header, starting the search after the first four
    // bytes.
    const std::size_t spu2 =
        std::search(wrong.begin() + 4, wrong.end(), std::begin("SPU2"), std::begin("SPU2") + 4) - wrong.begin();
    // The DMA record right in front of it: interrupt 36, padding stored as zero, the delay.
    EXPECT_EQ(std::vector<std::uint8_t>(wrong.begin() + spu2 - 16, wrong.begin() + spu2 - 4),
              (std::vector<std::uint8_t>{36, 0, 0, 0, 0, 0, 0, 0, 64, 0, 0, 0}));
    std::memcpy(wrong.data() + spu2, "XPU2", 4);
    plx::StateArchive wrongReader(wrong);
    try {
        target.serializeState(wrongReader);
        ADD_FAILURE();
    } catch (const plx::StateError& e) {
        EXPECT_STREQ(e.what(), "state section 'SPU2' expected, found 'XPU2'");
    }
    // The mismatched tag throws before target is touched, so 0x10 still holds 0x10 and 0x1234
    // never receives 0xDEADBEEF.
    EXPECT_EQ(target.read32(0x10), 0x10u);
    EXPECT_EQ(target.read32(0x1234), 0u);
    // Cut inside the IMEM fields behind the RAM vectors: refused, nothing changes.
    for (std::size_t cut = 2 * 2097172; cut < spu2 + 4; ++cut) {
        plx::StateArchive cutReader(std::span(state.data(), cut));
        EXPECT_THROW(target.serializeState(cutReader), plx::StateError) << cut;
    }
    EXPECT_EQ(target.read32(0x1234), 0u);
}

}  // namespace
