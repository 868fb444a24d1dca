#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "plx/iop/spu2.h"
#include "plx/state_archive.h"
#include "guests/spu2/spu2_test_support.h"

namespace {

using namespace spu2test;
using Bytes = std::vector<std::uint8_t>;

// A model with everything moving: voices on both cores (looping, pitch-modulated, noise), reverb
// writing on both cores, a streaming queue on core 0 and a pending interrupt, after the given frames.
void makeBusy(Spu& spu, int frames = 512) {
    std::mt19937 random(3);
    std::vector<std::uint16_t> samples;
    for (int block = 0; block < 64; ++block) {
        std::vector<std::uint16_t> b =
            adpcmBlock(random() % 13, random() % 5, block == 0 ? 4 : (block == 63 ? 3 : 0), 0);
        for (int i = 1; i < 8; ++i) b[i] = static_cast<std::uint16_t>(random());
        samples.insert(samples.end(), b.begin(), b.end());
    }
    spu.store(0, 0x10000, samples);
    for (int c = 0; c < 2; ++c) {
        spu.core(c, kAttr, 0x80C0 | (c == 0 ? 0x10 : 0));
        spu.pair(c, kEsa, 0x40000 + 0x10000 * c);
        spu.core(c, kEea, static_cast<std::uint16_t>(4 + c));
        for (std::uint32_t r = 0x2E4; r < 0x33C; r += 4) spu.pair(c, r, (r * 37u) & 0x3FFF);
        for (std::uint32_t k = 2; k < 20; ++k)
            if (k != 8 && k != 9) spu.write16(coreVolume(c, k), static_cast<std::uint16_t>(0x1000 + 0x300 * k));
        spu.write16(coreVolume(c, 0), 0x3FFF);
        spu.write16(coreVolume(c, 1), 0xC005);  // sweeping master right
        spu.core(c, kMmix, 0x0FFF);
        spu.mask(c, kVmixl, 0xFFFFFF);
        spu.mask(c, kVmixel, 0xAAAAAA);
        spu.mask(c, kVmixr, 0x555555);
        spu.mask(c, kVmixer, 0xFFFFFF);
        spu.mask(c, kPmon, 0x000F00);
        spu.mask(c, kNon, 0x100000);
        for (int v = 0; v < 24; ++v) {
            startVoice(spu, c, v, 0x10000 + 8 * (v % 16), static_cast<std::uint16_t>(0x400 + 0x123 * v));
            spu.voice(c, v, 0x0, static_cast<std::uint16_t>(v % 3 == 0 ? 0x8000 | v : 0x2000));
        }
        spu.mask(c, kKon, 0xFFFFFF);
    }
    spu.core(0, kAdmas, 1);
    std::vector<std::uint8_t> stream(4096);
    for (std::uint8_t& b : stream) b = static_cast<std::uint8_t>(random());
    spu.dmaTransfer(0, true, stream.data(), 1024);
    spu.pair(1, kIrqa, 0x1800 + 5);  // core 1's dry left output of frame 5
    spu.frames(frames);
    spu.mask(1, kKoff, 0x00FF00);
    spu.mask(0, kKon, 0x000003);  // pending across the save
}

Bytes save(Spu& spu) {
    plx::StateArchive archive;
    spu.serializeState(archive);
    return archive.takeBuffer();
}

std::vector<std::int16_t> play(Spu& spu, int frames) {
    std::vector<std::int16_t> pcm;
    spu.setPcmCallback([&](std::span<const std::int16_t> s) { pcm.insert(pcm.end(), s.begin(), s.end()); });
    spu.frames(frames);
    spu.flushPcm();
    return pcm;
}

TEST(Spu2State, RestoredModelPlaysExactlyLikeTheOriginal) {
    Spu original;
    makeBusy(original);
    ASSERT_NE(original.read16(kIrqInfo), 0);  // an interrupt is pending
    // Buffered output is not part of the state.
    original.flushPcm();
    const Bytes state = save(original);

    Spu restored;
    restored.core(0, kAttr, 0x8000);  // whatever it held before is replaced
    plx::StateArchive reader(state);
    restored.serializeState(reader);
    EXPECT_EQ(reader.remaining(), 0u);
    EXPECT_EQ(save(restored), state);

    const std::vector<std::int16_t> expected = play(original, 10000);
    const std::vector<std::int16_t> actual = play(restored, 10000);
    ASSERT_EQ(actual.size(), 20000u);
    for (std::size_t i = 0; i < actual.size(); ++i)
        if (actual[i] != expected[i]) {
            ADD_FAILURE() << "first difference at value " << i;
            break;
        }
    std::size_t nonzero = 0;
    for (std::int16_t s : expected) nonzero += s != 0;
    EXPECT_GT(nonzero, 10000u);  // the comparison was of sound, not of silence
}

void expectSamePlay(Spu& original, Spu& restored, int frames) {
    const std::vector<std::int16_t> expected = play(original, frames);
    const std::vector<std::int16_t> actual = play(restored, frames);
    ASSERT_EQ(actual.size(), expected.size());
    std::size_t differing = 0, first = 0;
    for (std::size_t i = 0; i < actual.size(); ++i)
        if (actual[i] != expected[i] && differing++ == 0) first = i;
    EXPECT_EQ(differing, 0u) << "first difference at value " << first;
}

// Reverb runs on odd frames and the output areas are written at the frame's position: a model restored
// from a state saved at any frame goes on exactly as the unbroken run.
TEST(Spu2State, RestoredAtAnyFrameTheModelStaysInStep) {
    for (int saveFrame : {101, 102, 300, 511, 513}) {
        SCOPED_TRACE(saveFrame);
        Spu original;
        makeBusy(original, saveFrame);
        original.flushPcm();
        const Bytes state = save(original);
        Spu restored;
        plx::StateArchive reader(state);
        restored.serializeState(reader);
        EXPECT_EQ(reader.remaining(), 0u);
        expectSamePlay(original, restored, 4800);
        // The counter goes on from the saved frame, not from the restoring model's.
        EXPECT_EQ(save(restored), save(original));
    }
}

// The frame counter closes the section; a state saved before it was kept ends just before it.
Bytes withoutFrameCounter(const Bytes& state, std::uint64_t frame) {
    Bytes tail = {'S', 'P', 'F', 'R', 8, 0, 0, 0};
    for (int i = 0; i < 8; ++i) tail.push_back(static_cast<std::uint8_t>(frame >> (8 * i)));
    EXPECT_GE(state.size(), tail.size());
    EXPECT_EQ(Bytes(state.end() - static_cast<std::ptrdiff_t>(tail.size()), state.end()), tail);
    return Bytes(state.begin(), state.end() - static_cast<std::ptrdiff_t>(tail.size()));
}

TEST(Spu2State, StatesWithoutTheFrameCounterRestoreAsBefore) {
    Spu original;
    makeBusy(original);  // 512 frames: the same parity and output-area position as frame 0
    original.flushPcm();
    const Bytes older = withoutFrameCounter(save(original), 512 + 0);

    Spu restored;
    plx::StateArchive reader(older);
    restored.serializeState(reader);
    EXPECT_EQ(reader.remaining(), 0u);
    expectSamePlay(original, restored, 4800);

    // Such a state leaves the restoring model's counter where it was.
    Spu running;
    running.frames(3);
    plx::StateArchive again(older);
    running.serializeState(again);
    EXPECT_EQ(withoutFrameCounter(save(running), 3), older);

    // Followed by another section, the older state still ends where it did.
    Bytes followed = older;
    followed.insert(followed.end(), {'N', 'E', 'X', 'T'});
    Spu target;
    plx::StateArchive third(followed);
    target.serializeState(third);
    EXPECT_EQ(third.remaining(), 4u);
}

TEST(Spu2State, LayoutStartsWithTagRamAndRegisters) {
    Spu spu;
    const Bytes state = save(spu);
    ASSERT_GT(state.size(), 2u * 1024 * 1024);
    EXPECT_EQ(Bytes(state.begin(), state.begin() + 4), (Bytes{'S', 'P', 'U', '2'}));
    // vector of 0x100000 16-bit words: guard 8, count, element guard 2.
    EXPECT_EQ(Bytes(state.begin() + 4, state.begin() + 20), (Bytes{8, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 2, 0, 0, 0}));
    // Registers: guard 2048; then core 0's voice guard 2880.
    const std::size_t registers = 20 + 2 * 1024 * 1024;
    EXPECT_EQ(Bytes(state.begin() + registers, state.begin() + registers + 4), (Bytes{0, 8, 0, 0}));
    const std::size_t voices = registers + 4 + 2048;
    EXPECT_EQ(Bytes(state.begin() + voices, state.begin() + voices + 4), (Bytes{0x40, 0x0B, 0, 0}));
}

TEST(Spu2State, EveryTruncationIsRefusedAndLeavesTheModelAlone) {
    Spu busy;
    makeBusy(busy);
    const Bytes state = save(busy);
    Spu target;
    target.core(1, kMmix, 0x1234);
    // Every length, except inside the 2 MiB sound-RAM payload (one bounds check guards all of it),
    // where every 251st length keeps the test to seconds.
    const std::size_t ramBegin = 20, ramEnd = 20 + 2 * 1024 * 1024;
    std::size_t tried = 0, refused = 0;
    // The one exception: cut just before the frame counter, the state is a complete one of the older format.
    const std::size_t olderFormat = state.size() - 16;
    for (std::size_t length = 0; length < state.size();
         length += (length > ramBegin + 8 && length + 251 < ramEnd) ? 251 : 1) {
        if (length == olderFormat) continue;
        ++tried;
        plx::StateArchive reader(std::span(state.data(), length));
        try {
            target.serializeState(reader);
            ADD_FAILURE() << "restored from " << length << " of " << state.size() << " bytes";
        } catch (const plx::StateError&) {
            ++refused;
        }
    }
    EXPECT_EQ(refused, tried);
    EXPECT_GT(tried, state.size() - ramEnd);
    EXPECT_EQ(target.coreRead(1, kMmix), 0x1234);
}

TEST(Spu2State, ValuesThatWouldBreakTheModelAreRefused) {
    Spu spu;
    const Bytes clean = save(spu);
    const std::size_t voice0 = 20 + 2 * 1024 * 1024 + 4 + 2048 + 4;
    struct Case {
        const char* name;
        std::size_t offset;
        std::uint8_t value;
    };
    const Case cases[] = {
        {"voice state 5", voice0 + 16, 5},
        {"sample index beyond the block", voice0 + 100, 29},
        {"pitch fraction of a whole sample", voice0 + 33, 0x10},
        {"cycle remainder of a whole frame", clean.size() - 16 - 7, 3},  // before the frame counter
    };
    for (const Case& c : cases) {
        Bytes state = clean;
        state[c.offset] = c.value;
        Spu target;
        plx::StateArchive reader(state);
        EXPECT_THROW(target.serializeState(reader), plx::StateError) << c.name;
        target.frames(2);  // still a working model
    }
    Bytes wrongTag = clean;
    wrongTag[3] = 'X';
    Spu target;
    plx::StateArchive reader(wrongTag);
    try {
        target.serializeState(reader);
        ADD_FAILURE();
    } catch (const plx::StateError& e) {
        EXPECT_STREQ(e.what(), "state section 'SPU2' expected, found 'SPUX'");
    }
}

}  // namespace
