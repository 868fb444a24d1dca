/*
 * Checks the SPU2 emulation through its register interface and a few internal step functions. The
 * areas covered are the interpolation table, register and data-port access, frame timing and PCM
 * hand-over, voice key-on, key-off and looping, envelope and volume sweeps, interrupts, DMA,
 * key-on reports and offline rendering. Most tests build a Spu from the test support header,
 * enable cores through ATTR, store ADPCM blocks, key voices on, advance whole frames and read
 * registers back. The envelope and volume cases call the step functions directly on a detail
 * struct, so one frame's step can be checked apart from the register path.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "plx/iop/spu2.h"
#include "plx/iop/spu2_impl.h"
#include "plx/iop/spu2_tables.h"
#include "guests/spu2/spu2_test_support.h"

namespace {

using namespace spu2test;
using plx::iop::detail::IopSpu2;

// The four taps of fraction i sit at i, 255-i, 256+i and 511-i, so each pass checks one fraction's
// full weight set against 32640 plus or minus one; for i = 0 the weights 4807 + 22963 + 4871 - 1
// give exactly 32640.
TEST(Spu2Tables, InterpolationTableHasThePublishedShapeAndProperty) {
    const auto& t = plx::iop::detail::kSpu2InterpolationTable;
    EXPECT_EQ(t[0], -1);
    EXPECT_EQ(t[511], 22963);
    // The property the published table states: the four weights of any fraction sum to unity.
    for (int i = 0; i < 256; ++i) {
        const int sum = t[i] + t[255 - i] + t[256 + i] + t[511 - i];
        EXPECT_GE(sum, 32639) << i;
        EXPECT_LE(sum, 32641) << i;
    }
}

// The compiled data is the published file, entry for entry.
TEST(Spu2Tables, InterpolationTableEqualsThePublishedFile) {
    const auto& t = plx::iop::detail::kSpu2InterpolationTable;
    // Lines that are empty or start with '#' are skipped, and every other line is split at commas
    // and parsed with std::stoi, so an empty field between two commas throws and errors the test.
    std::ifstream file(VERDAX_TEST_DATA_DIR "/data/spu2_interpolation_table.txt");
    ASSERT_TRUE(file) << "tests/plx/data/spu2_interpolation_table.txt is missing";
    std::vector<int> published;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        for (std::size_t at = 0; at < line.size();) {
            std::size_t end = line.find(',', at);
            if (end == std::string::npos) end = line.size();
            published.push_back(std::stoi(line.substr(at, end - at)));
            at = end + 1;
        }
    }
    // The count is checked first so that a short file fails here instead of indexing past the end
    // of published in the comparison loop.
    ASSERT_EQ(published.size(), 512u);
    for (int i = 0; i < 512; ++i) EXPECT_EQ(t[i], published[i]) << i;
}

// Each case starts from a reset Spu, so writes cannot leak between cases. The live value is the
// written value doubled and cut to 16 bits (0x3FFF to 0x7FFE, 0x4000 to 0x8000), while the written
// register itself reads back unchanged. A value with bit 15 set (0x8000) selects sweep mode, and
// the live value stays at its reset 0.
TEST(Spu2Registers, VolumeWritesSetTheCurrentValue) {
    struct Case {
        std::uint32_t offset;  // register written
        std::uint16_t value;
        std::uint32_t readOffset;  // live value read back
        std::uint16_t expected;
    };
    const Case cases[] = {
        {0x0, 0x3FFF, 0xC, 0x7FFE},                            // fixed voice volume is doubled
        {0x402, 0x1234, 0x40E, 0x2468},                        // core 1 right
        {0x0, 0x4000, 0xC, 0x8000},                            // doubled in 16 bits
        {coreVolume(0, 0), 0x3FFF, coreVolume(0, 8), 0x7FFE},  // MVOLL -> MVOLXL
        {coreVolume(1, 1), 0x2000, coreVolume(1, 9), 0x4000},  // core 1 MVOLR -> MVOLXR
        {0x0, 0x8000, 0xC, 0x0000},                            // sweep mode keeps the current value
    };
    for (const Case& c : cases) {
        Spu spu;
        spu.write16(c.offset, c.value);
        EXPECT_EQ(spu.read16(c.readOffset), c.expected) << std::hex << c.offset << " " << c.value;
        EXPECT_EQ(spu.read16(c.offset), c.value);
    }
    Spu spu;
    spu.write16(0x7FF, 1);  // odd and out-of-window offsets are ignored and read 0
    spu.write16(0x800, 1);
    EXPECT_EQ(spu.read16(0x7FF), 0);
    EXPECT_EQ(spu.read16(0x800), 0);
    // ENDX reads as 24 set voice bits after reset; writing the upper half clears bits 16 to 23
    // whatever value is written, leaving 0xFFFF.
    EXPECT_EQ(spu.maskRead(0, kEndx), 0xFFFFFFu);  // every voice has ended after reset
    spu.core(0, kEndx + 2, 0x1234);                // a write clears its whole half
    EXPECT_EQ(spu.maskRead(0, kEndx), 0xFFFFu);
}

// Core 1 stores at 0xFFFFE and 0xFFFFF and then wraps to 0x00000, which leaves TSA at 0x00001.
// Core 0 then reads the same memory from 0xFFFFF and gets 0x2222, then 0x3333 from 0x00000, and
// its TSA wraps the same way.
TEST(Spu2Registers, DataPortWritesAndReadsAtTsa) {
    Spu spu;
    spu.store(1, 0xFFFFE, {0x1111, 0x2222, 0x3333});  // wraps at 20 bits
    EXPECT_EQ(spu.pairRead(1, kTsa), 0x00001u);
    spu.pair(0, kTsa, 0xFFFFF);
    EXPECT_EQ(spu.coreRead(0, kData), 0x2222);
    EXPECT_EQ(spu.coreRead(0, kData), 0x3333);
    EXPECT_EQ(spu.pairRead(0, kTsa), 0x00001u);
}

// The IRQ check is -1 while ATTR bit 6 (0x40) is clear. Enabling it after 767 cycles leaves 1
// cycle to the frame boundary, and once that frame completes the next check is a full 768 cycles
// away.
TEST(Spu2Timing, OneFramePer768Cycles) {
    Spu spu;
    EXPECT_EQ(spu.cyclesUntilIrqCheck(), -1);
    spu.advance(767);
    EXPECT_EQ(spu.statistics().frames, 0u);
    spu.core(1, kAttr, 0x40);
    EXPECT_EQ(spu.cyclesUntilIrqCheck(), 1);
    spu.advance(1);
    EXPECT_EQ(spu.statistics().frames, 1u);
    EXPECT_EQ(spu.cyclesUntilIrqCheck(), 768);
}

// 300 frames of stereo output make 600 values: one 512-value block goes out during the frames, the
// first flush hands over the remaining 88, and a flush with nothing pending makes no call.
TEST(Spu2Timing, PcmIsHandedOverIn512ValueBlocks) {
    Spu spu;
    std::vector<std::size_t> sizes;
    spu.setPcmCallback([&](std::span<const std::int16_t> pcm) { sizes.push_back(pcm.size()); });
    spu.frames(300);
    EXPECT_EQ(sizes, std::vector<std::size_t>{512});
    spu.flushPcm();
    EXPECT_EQ(sizes, (std::vector<std::size_t>{512, 88}));
    spu.flushPcm();
    EXPECT_EQ(sizes.size(), 2u);
}

// Both cores are enabled through ATTR bit 15 before each test; tests that loop over cases on the
// shared spu call SetUp again to restore this.
class Spu2Voices : public ::testing::Test {
protected:
    void SetUp() override {
        spu.core(0, kAttr, 0x8000);
        spu.core(1, kAttr, 0x8000);
    }
    Spu spu;
};

// Both orders of KON and KOFF within one frame leave the voice keyed on. After two frames of
// linear attack it holds 2 * 14336 = 28672 with its ENDX bit clear, and a later lone KOFF releases
// it to 0 within eight frames.
TEST_F(Spu2Voices, KeyOnAndKeyOffInOneFrameKeysOn) {
    spu.store(0, 0x5000, adpcmBlock(4, 0, 3, 3));  // loops on itself
    struct Case {
        const char* order;
        bool konFirst;
    };
    for (const Case& c : {Case{"kon then koff", true}, Case{"koff then kon", false}}) {
        Spu2Voices::SetUp();
        startVoice(spu, 0, 5, 0x5000);
        if (c.konFirst) {
            spu.mask(0, kKon, 1u << 5);
            spu.mask(0, kKoff, 1u << 5);
        } else {
            spu.mask(0, kKoff, 1u << 5);
            spu.mask(0, kKon, 1u << 5);
        }
        spu.frames(2);
        EXPECT_EQ(spu.voiceRead(0, 5, kEnvx), 28672) << c.order;  // attacking
        EXPECT_EQ(spu.maskRead(0, kEndx) & (1u << 5), 0u) << c.order;
        spu.mask(0, kKoff, 1u << 5);
        spu.frames(8);
        EXPECT_EQ(spu.voiceRead(0, 5, kEnvx), 0) << c.order;  // released
        spu.mask(0, kKon, 0);
    }
}

// A fresh Spu per case keeps the ENDX and envelope state of one case out of the next. Flags 1 and
// 3 are both ORed with 4, which the LSAX check shows marks the loop start. After 20 frames the
// voice is still inside the block, with NAX at 0x6008. After 20 more both cases have set ENDX, but
// only flags 3 keeps the envelope above 0.
TEST_F(Spu2Voices, LoopEndWithoutRepeatStopsTheVoiceAndSetsEndx) {
    struct Case {
        int flags;
        bool keepsPlaying;
    };
    for (const Case& c : {Case{1, false}, Case{3, true}}) {
        Spu fresh;
        fresh.core(0, kAttr, 0x8000);
        fresh.store(0, 0x6000, adpcmBlock(4, 0, c.flags | 4, 3));
        startVoice(fresh, 0, 0, 0x6000);
        fresh.mask(0, kKon, 1);
        fresh.frames(20);
        EXPECT_GT(fresh.voiceRead(0, 0, kEnvx), 0) << c.flags;
        EXPECT_EQ(fresh.maskRead(0, kEndx) & 1, 0u) << c.flags;
        EXPECT_EQ(fresh.voiceAddressRead(0, 0, kNax), 0x6008u);
        EXPECT_EQ(fresh.voiceAddressRead(0, 0, kLsax), 0x6000u);  // loop start flag
        fresh.frames(20);
        EXPECT_EQ(fresh.maskRead(0, kEndx) & 1, 1u) << c.flags;
        EXPECT_EQ(fresh.voiceRead(0, 0, kEnvx) > 0, c.keepsPlaying) << c.flags;
    }
}

// Clearing ATTR drops the envelope to 0 immediately, and re-enabling the core does not resume the
// voice.
TEST_F(Spu2Voices, CoreDisableSilencesEveryVoice) {
    spu.store(0, 0x5000, adpcmBlock(4, 0, 3, 3));
    startVoice(spu, 0, 7, 0x5000);
    spu.mask(0, kKon, 1u << 7);
    spu.frames(4);
    ASSERT_GT(spu.voiceRead(0, 7, kEnvx), 0);
    spu.core(0, kAttr, 0);
    EXPECT_EQ(spu.voiceRead(0, 7, kEnvx), 0);
    spu.core(0, kAttr, 0x8000);
    spu.frames(4);
    EXPECT_EQ(spu.voiceRead(0, 7, kEnvx), 0);  // stays off until keyed on again
}

// Voice 0 of core 1 is routed to both dry mixes with master volumes written. Ten frames give 20
// values, one stereo pair per frame.
TEST_F(Spu2Voices, OutputReachesTheSpeakersAndTheOutputAreas) {
    spu.store(0, 0x5000, adpcmBlock(0, 0, 3, 3));  // 3 << 12 = 12288 every sample
    startVoice(spu, 1, 0, 0x5000);
    spu.mask(1, kVmixl, 1);
    spu.mask(1, kVmixr, 1);
    spu.core(1, kMmix, 0xC00);
    spu.write16(coreVolume(1, 0), 0x3FFF);
    spu.write16(coreVolume(1, 1), 0x3FFF);
    std::vector<std::int16_t> pcm;
    spu.setPcmCallback([&](std::span<const std::int16_t> s) { pcm.insert(pcm.end(), s.begin(), s.end()); });
    spu.mask(1, kKon, 1);
    spu.frames(10);
    spu.flushPcm();
    ASSERT_EQ(pcm.size(), 20u);
    // Key-on frame: the history holds only the newest sample, weighted by table[0] = -1.
    EXPECT_EQ(pcm[0], -1);
    // Steady state: the four weights of fraction 0 (4807, 22963, 4871, -1) give 12238 from 12288;
    // level 0x7FFF gives 12237, voice volume 0x7FFE 12236, master 0x7FFE 12235.
    EXPECT_EQ(pcm[18], 12235);
    EXPECT_EQ(pcm[19], 12235);
    EXPECT_GT(spu.statistics().nonzeroFrames, 0u);
    // Core 1's dry left bus of frame 9 was stored in its output area.
    spu.pair(0, kTsa, 0x1000 + 0x800 + 9);
    EXPECT_EQ(spu.coreRead(0, kData), 12236);
}

// Each case sets the phase and level directly, runs stepSpu2Envelope for the given number of
// frames with fixed ADSR words, then checks both. For example, linear attack at shift 0 adds 14336
// per frame, so three frames would reach 43008 and clamp to 0x7FFF. Shift 13 holds for three
// frames and reaches 7 on the fourth, and a full attack switches to decay within the same frame,
// ending at 16384.
TEST(Spu2Envelope, PhasesStepAsDocumented) {
    struct Case {
        const char* name;
        std::int32_t state;
        std::int16_t level;
        std::uint16_t adsr1, adsr2;
        int frames;
        std::int16_t expectedLevel;
        std::int32_t expectedState;
    };
    using namespace plx::iop::detail;
    const Case cases[] = {
        {"linear attack, shift 0", kVoiceAttack, 0, 0x0000, 0, 1, 14336, kVoiceAttack},
        {"attack clamps", kVoiceAttack, 0, 0x0000, 0, 3, 0x7FFF, kVoiceAttack},
        {"attack shift 13 waits 4 frames", kVoiceAttack, 0, 13 << 10, 0, 3, 0, kVoiceAttack},
        {"attack shift 13 steps 7", kVoiceAttack, 0, 13 << 10, 0, 4, 7, kVoiceAttack},
        {"full attack decays in the same frame", kVoiceAttack, 0x7FFF, 0x0000, 0, 1, 16384, kVoiceDecay},
        {"decay below sustain level moves on", kVoiceDecay, 0x1000, 0x0001, 0x1FC0, 1, 0x1000, kVoiceSustain},
        {"sustain decrease linear", kVoiceSustain, 0x4000, 0, 0x4B00, 1, 0x4000 - 8, kVoiceSustain},
        {"sustain decrease shift 9", kVoiceSustain, 0x4000, 0, 0x4900, 1, 0x4000 - 32, kVoiceSustain},
        {"linear release to off", kVoiceRelease, 20000, 0, 0x0000, 2, 0, kVoiceOff},
        {"exponential release never stalls", kVoiceRelease, 1, 0, 0x0020, 1, 0, kVoiceOff},
        {"released at level 0 turns off", kVoiceRelease, 0, 0, 0x001F, 1, 0, kVoiceOff},
    };
    for (const Case& c : cases) {
        Spu2Voice voice;
        voice.state = c.state;
        voice.envelope = c.level;
        for (int i = 0; i < c.frames; ++i) stepSpu2Envelope(voice, c.adsr1, c.adsr2);
        EXPECT_EQ(voice.envelope, c.expectedLevel) << c.name;
        EXPECT_EQ(voice.state, c.expectedState) << c.name;
    }
}

// A register with bit 15 clear (0x3FFF) is fixed, and the current value does not change over three
// steps. Traced cases: two linear-increase steps give 2 * 14336 = 28672. Step -5 takes 5 * 2048 =
// 10240 from 0x3000, leaving 2048, but from 0x1000 it clamps to 0. The inverted phase turns -100
// into -14436, and the exponential decrease halves 0x4000 to 8192.
TEST(Spu2Envelope, VolumeSweeps) {
    struct Case {
        const char* name;
        std::uint16_t reg;
        std::int16_t current;
        int frames;
        std::int16_t expected;
    };
    const Case cases[] = {
        {"linear increase", 0x8000, 0, 2, 28672},
        {"clamped", 0x8000, 0x7000, 1, 0x7FFF},
        {"linear decrease, step -5", 0xA003, 0x3000, 1, 0x3000 - 5 * 2048},
        {"decrease clamps at 0", 0xA003, 0x1000, 1, 0},
        {"inverted phase works on the negated value", 0x9000, -100, 1, -(100 + 14336)},
        {"exponential decrease scales by level", 0xE000, 0x4000, 1, 0x4000 - 8192},
        {"fixed volume does not sweep", 0x3FFF, 5, 3, 5},
    };
    for (const Case& c : cases) {
        plx::iop::detail::Spu2Volume volume;
        volume.reg = c.reg;
        volume.current = c.current;
        for (int i = 0; i < c.frames; ++i) plx::iop::detail::stepSpu2Volume(volume);
        EXPECT_EQ(volume.current, c.expected) << c.name;
    }
}

// Core 0 watches 0x2345 and core 1's store over 0x2344..0x2346 crosses it, so the interrupt
// ignores which core made the access. Further touches while IRQ info is set make no new call.
// Clearing ATTR bit 6 both acknowledges the interrupt and disables it until the bit is set again.
// The closing DMA of 4 words covers 0x2345 and raises the second interrupt, which the statistics
// count.
TEST(Spu2Interrupts, RaisedOnceUntilIrqInfoIsCleared) {
    Spu spu;
    int calls = 0;
    spu.setIrqCallback([&] { ++calls; });
    spu.pair(0, kIrqa, 0x2345);
    spu.core(0, kAttr, 0x40);
    spu.store(1, 0x2344, {1, 2, 3});  // core 1's data port touches core 0's watched word
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(spu.read16(kIrqInfo), 0x4);
    spu.store(1, 0x2345, {4});
    spu.pair(1, kTsa, 0x2345);
    spu.coreRead(1, kData);
    EXPECT_EQ(calls, 1);       // still pending
    spu.core(0, kAttr, 0x00);  // bit 6 clear acknowledges
    EXPECT_EQ(spu.read16(kIrqInfo), 0);
    spu.store(1, 0x2345, {5});
    EXPECT_EQ(calls, 1);  // disabled
    spu.core(0, kAttr, 0x40);
    std::vector<std::uint8_t> dma(16, 0);
    spu.pair(1, kTsa, 0x2340);
    spu.dmaTransfer(1, true, dma.data(), 4);  // 8 halfwords 0x2340..0x2347
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(spu.statistics().interrupts, 2u);
}

// ESA 0xE0000 with EEA 0xE bounds the area at 0xEFFFF, and ATTR 0x8040 enables the core and its
// interrupt. Only the odd frame's reverb access reaches the watched last word.
TEST(Spu2Interrupts, ReverbLooksBackToTheLastWordOfItsArea) {
    Spu spu;
    int calls = 0;
    spu.setIrqCallback([&] { ++calls; });
    spu.core(0, kAttr, 0x8040);
    spu.pair(0, kEsa, 0xE0000);
    spu.core(0, kEea, 0xE);  // area 0xE0000..0xEFFFF
    spu.pair(0, kIrqa, 0xEFFFF);
    spu.frames(1);  // even frame: only accumulates
    EXPECT_EQ(calls, 0);
    spu.frames(1);  // IIR_DEST_A0 - 1 at position 0 is the last word of the area
    EXPECT_EQ(calls, 1);
}

// Two 32-bit words are four halfwords, so TSA moves from 0x100 to 0x104. The completion times fit
// two cycles per word with a floor of 64: 2 words give 64 and 33 words give 66, while core 2 gets
// 64 for any count. Transfers to core 2 or from a null buffer are not counted, so each direction
// counts once and 16 bytes in all.
TEST(Spu2Dma, TransfersMoveWordsThroughTsa) {
    Spu spu;
    std::vector<std::uint8_t> out{1, 2, 3, 4, 5, 6, 7, 8};
    spu.pair(0, kTsa, 0x100);
    spu.dmaTransfer(0, true, out.data(), 2);
    EXPECT_EQ(spu.pairRead(0, kTsa), 0x104u);
    EXPECT_EQ(spu.coreRead(0, kStatx) & 0x480, 0x400);
    EXPECT_EQ(spu.dmaCompletionCycles(0, 2), 64u);
    EXPECT_EQ(spu.dmaCompletionCycles(0, 33), 66u);
    EXPECT_EQ(spu.dmaCompletionCycles(2, 1000), 64u);
    spu.completeDma(0);
    EXPECT_EQ(spu.coreRead(0, kStatx) & 0x480, 0);  // DMA mode 0 and not streaming: not ready
    std::vector<std::uint8_t> back(8, 0);
    spu.pair(0, kTsa, 0x100);
    spu.dmaTransfer(0, false, back.data(), 2);
    EXPECT_EQ(back, out);
    spu.dmaTransfer(2, true, out.data(), 2);  // no such core
    spu.dmaTransfer(0, true, nullptr, 2);     // no data
    const IopSpu2::Statistics stats = spu.statistics();
    EXPECT_EQ(stats.dmaToSpu, 1u);
    EXPECT_EQ(stats.dmaFromSpu, 1u);
    EXPECT_EQ(stats.dmaBytes, 16u);
}

// With ADMAS set, the transfer is queued as stereo input and TSA stays at 0x777. 256 words
// complete in 64 cycles, and 512 words take 256 frames of 768 cycles. Halfword i of the data holds
// i, so the reads show that index 5 of the left area holds halfword 5 and index 5 of the right
// area holds halfword 261. Once the queue has drained, completion is back to 64.
TEST(Spu2Dma, AutoDmaQueuesStereoPairsAndReportsItsCompletion) {
    struct Case {
        std::uint32_t words;
        std::uint64_t cycles;
    };
    for (const Case& c : {Case{256, 64}, Case{512, 256 * 768}}) {
        Spu spu;
        spu.core(0, kAttr, 0x8000);
        spu.core(0, kAdmas, 1);
        std::vector<std::uint8_t> data(c.words * 4);
        for (std::size_t i = 0; i < data.size() / 2; ++i) {
            data[2 * i] = static_cast<std::uint8_t>(i);
            data[2 * i + 1] = static_cast<std::uint8_t>(i >> 8);
        }
        spu.pair(0, kTsa, 0x777);
        spu.dmaTransfer(0, true, data.data(), c.words);
        EXPECT_EQ(spu.pairRead(0, kTsa), 0x777u);  // streaming leaves TSA alone
        EXPECT_EQ(spu.dmaCompletionCycles(0, c.words), c.cycles) << c.words;
        spu.completeDma(0);
        EXPECT_EQ(spu.coreRead(0, kStatx) & 0x480, 0x80);  // ready after a streaming transfer
        // The queue drains one pair per frame into the input area: left at 0x2000, right at 0x2200.
        spu.frames(c.words);
        spu.pair(0, kTsa, 0x2000 + 5);
        EXPECT_EQ(spu.coreRead(0, kData), 5);
        spu.pair(0, kTsa, 0x2200 + 5);
        EXPECT_EQ(spu.coreRead(0, kData), 256 + 5);
        EXPECT_EQ(spu.dmaCompletionCycles(0, c.words), 64u);  // drained
    }
    Spu spu;
    spu.core(0, kAdmas, 1);
    std::vector<std::uint8_t> data(1024);
    spu.dmaTransfer(0, true, data.data(), 256);
    spu.core(0, kAdmas, 0);  // turning streaming off cancels
    EXPECT_EQ(spu.dmaCompletionCycles(0, 256), 512u);
}

// Two ADPCM blocks are stored at 0x3000 and the voice start of 0x3003 is aligned down to them.
// When the predicate refuses, no report is made but the key-on is still counted, so the total is
// 2. The left gain chains three volumes: 0x4000 * 0x4000 >> 15 = 0x2000, then 0x4000 * 0x2000 >>
// 15 = 0x1000. The report's data stops at the loop end, two 16-byte blocks, with loops false.
TEST(Spu2KeyOnReport, CarriesRegistersGainsAndDataUpToTheLoopEnd) {
    Spu spu;
    spu.core(0, kAttr, 0x8000);
    spu.core(1, kAttr, 0x8000);
    std::vector<std::uint16_t> blocks = adpcmBlock(4, 1, 4, 2);
    const std::vector<std::uint16_t> end = adpcmBlock(4, 1, 1, 5);
    blocks.insert(blocks.end(), end.begin(), end.end());
    spu.store(0, 0x3000, blocks);
    startVoice(spu, 0, 2, 0x3003);  // aligned down to 0x3000
    spu.mask(0, kVmixl, 1u << 2);
    spu.core(0, kMmix, 0x800);
    spu.core(1, kMmix, 0x8);
    spu.write16(coreVolume(0, 0), 0x2000);  // core 0 master left: 0x4000
    spu.write16(coreVolume(1, 0), 0x2000);  // core 1 master left: 0x4000
    spu.write16(coreVolume(1, 4), 0x4000);  // core 1 AVOLL
    std::vector<plx::iop::Spu2KeyOn> reports;
    bool wanted = false;
    spu.setKeyOnCallback([&] { return wanted; }, [&](const plx::iop::Spu2KeyOn& r) { reports.push_back(r); });
    spu.mask(0, kKon, 1u << 2);
    spu.frames(1);
    EXPECT_TRUE(reports.empty());  // predicate said no
    wanted = true;
    spu.mask(0, kKon, 1u << 2);
    spu.frames(1);
    ASSERT_EQ(reports.size(), 1u);
    const plx::iop::Spu2KeyOn& r = reports[0];
    EXPECT_EQ(r.core, 0u);
    EXPECT_EQ(r.voice, 2u);
    EXPECT_EQ(r.voll, 0x3FFF);
    EXPECT_EQ(r.pitch, 0x1000);
    EXPECT_EQ(r.adsr1, 0x00FF);
    EXPECT_TRUE(r.dryLeft);
    EXPECT_FALSE(r.dryRight);
    EXPECT_EQ(r.gainLeft, 0x4000 * ((0x4000 * 0x4000) >> 15) >> 15);
    EXPECT_EQ(r.gainRight, 0);
    EXPECT_FALSE(r.loops);
    ASSERT_EQ(r.data.size(), 32u);
    EXPECT_EQ(r.data[0], 0x14);
    EXPECT_EQ(r.data[17], 0x01);
    EXPECT_EQ(spu.statistics().keyOns, 2u);
}

// Rendering at 48000 yields 1440 stereo pairs, which the existing comment gives as the minimum
// length. Voice values match the live path's 12235, with the right channel at half gain, and the
// output is 0 by pair 100. With no data, rendering at 100 still returns the minimum, 100 pairs or
// 200 values.
TEST(Spu2Render, PlaysRecordsThroughCoreOne) {
    plx::iop::Spu2KeyOn record = oneBlockRecord();  // gains: left unity, right half
    const std::vector<std::int16_t> pcm = plx::iop::renderSpu2KeyOns(std::span(&record, 1), 48000);
    ASSERT_EQ(pcm.size(), 2u * 1440);  // stops once every voice is silent, after the minimum
    EXPECT_EQ(pcm[2 * 10], 12235);
    EXPECT_EQ(pcm[2 * 10 + 1], 12235 / 2);
    EXPECT_EQ(pcm[2 * 100], 0);

    record.data.clear();  // nothing to play: silence of the minimum length
    EXPECT_EQ(plx::iop::renderSpu2KeyOns(std::span(&record, 1), 100).size(), 200u);
}

}  // namespace
