#pragma once

// Guest programs for the SPU2 model whose output is pinned by checksums: the benchmark's program and a set that
// uses every feature. Each program sets the model up and then plays in segments, changing registers between
// them as a game would.

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "guests/spu2/spu2_test_support.h"

namespace spu2test {

// Stores blocks of random ADPCM (every shift and filter) from address on. flags(block) gives each block's
// flag byte.
inline void storeRandomAdpcm(Spu& spu, std::uint32_t address, int blocks, std::mt19937& random,
                             const std::function<int(int)>& flags) {
    std::vector<std::uint16_t> words;
    for (int block = 0; block < blocks; ++block) {
        const std::uint32_t shift = random() % 16;
        const std::uint32_t filter = random() % 16;
        words.push_back(static_cast<std::uint16_t>(shift | filter << 4 | flags(block) << 8));
        for (int i = 0; i < 7; ++i) words.push_back(static_cast<std::uint16_t>(random()));
    }
    spu.store(0, address, words);
}

// The benchmark's program: 48 voices on 256 blocks of looping random ADPCM at 0x10000, every voice on every bus,
// reverb writing on both cores.
inline void setUpBenchProgram(Spu& spu) {
    std::mt19937 random(5);
    spu.pair(0, kTsa, 0x10000);
    for (int block = 0; block < 256; ++block) {
        const std::uint32_t flags = block == 0 ? 4 : (block == 255 ? 3 : 0);
        const std::uint32_t shift = random() % 13;
        const std::uint32_t filter = random() % 5;
        spu.core(0, kData, static_cast<std::uint16_t>(shift | filter << 4 | flags << 8));
        for (int i = 0; i < 7; ++i) spu.core(0, kData, static_cast<std::uint16_t>(random()));
    }
    for (int c = 0; c < 2; ++c) {
        spu.core(c, kAttr, 0x8080);                // core on, reverb writes on
        spu.pair(c, kEsa, 0x80000 + 0x20000 * c);  // reverb work area
        spu.core(c, kEea, static_cast<std::uint16_t>(9 + 2 * c));
        for (std::uint32_t r = 0x2E4; r < 0x33C; r += 4) spu.pair(c, r, (r * 97u) & 0x7FFF);
        for (std::uint32_t k = 0; k < 20; ++k)
            if (k != 8 && k != 9) spu.write16(coreVolume(c, k), static_cast<std::uint16_t>(0x3000 + 0x100 * k));
        spu.core(c, kMmix, 0x0FFF);
        for (std::uint32_t m : {kVmixl, kVmixel, kVmixr, kVmixer}) spu.mask(c, m, 0xFFFFFF);
        for (int v = 0; v < 24; ++v) {
            spu.voice(c, v, 0x0, 0x3FFF);
            spu.voice(c, v, 0x2, 0x3FFF);
            spu.voice(c, v, kPitch, static_cast<std::uint16_t>(0x800 + 0x97 * v));
            spu.voice(c, v, kAdsr1, 0x00FF);
            spu.voice(c, v, kAdsr2, 0x1FC0);
            spu.voiceAddress(c, v, kSsa, 0x10000);
        }
        spu.mask(c, kKon, 0xFFFFFF);
    }
}

// What a program may do between its segments, besides register writes: play, and note what it read.
struct ProgramRun {
    Spu& spu;
    std::function<void(std::uint64_t)> note;  // values the program reads back (registers, DMA data)
    void frames(std::uint64_t n) { spu.frames(n); }
};

struct Spu2Program {
    const char* name;
    std::function<void(ProgramRun&)> run;
};

namespace programs {

// Both cores on, every voice on every bus, master volumes full: the common start.
inline void coresOn(Spu& spu, std::uint16_t attr = 0x8000) {
    for (int c = 0; c < 2; ++c) {
        spu.core(c, kAttr, attr);
        spu.core(c, kMmix, 0x0FFF);
        for (std::uint32_t m : {kVmixl, kVmixel, kVmixr, kVmixer}) spu.mask(c, m, 0xFFFFFF);
        spu.write16(coreVolume(c, 0), 0x3FFF);
        spu.write16(coreVolume(c, 1), 0x3FFF);
        spu.write16(coreVolume(c, 4), 0x5000);  // AVOLL, AVOLR: core 0 into core 1
        spu.write16(coreVolume(c, 5), 0x5000);
    }
}

// Voice volumes low enough that the buses rarely clip, so every voice's output shows in the sound.
inline void quieter(Spu& spu, int c, int v, std::mt19937& random) {
    spu.voice(c, v, 0x0, static_cast<std::uint16_t>(0x400 + random() % 0x800));
    spu.voice(c, v, 0x2, static_cast<std::uint16_t>(0x400 + random() % 0x800));
}

// Reverb offsets laid out as a usual reverb lays them out: each filter's output is read by the accumulators before
// another filter writes over it, so the input of both sides shows in the output within a program.
inline void usualReverb(Spu& spu, int c) {
    const std::uint32_t offsets[] = {0x040, 0x030, 0x400, 0x380, 0x3C0, 0x340, 0x2C0, 0x240, 0x3E0, 0x360, 0x300,
                                     0x280, 0x3A0, 0x320, 0x2A0, 0x220, 0x260, 0x2E0, 0x080, 0x070, 0x060, 0x050};
    for (std::uint32_t i = 0; i < std::size(offsets); ++i) spu.pair(c, 0x2E4 + 4 * i, offsets[i]);
}

inline void noteVoices(ProgramRun& run, int c) {
    for (int v = 0; v < 24; ++v) {
        run.note(run.spu.voiceRead(c, v, kEnvx));
        run.note(run.spu.voiceRead(c, v, kVolxl));
        run.note(run.spu.voiceRead(c, v, kVolxl + 2));
        run.note(run.spu.voiceAddressRead(c, v, kNax));
    }
    run.note(run.spu.maskRead(c, kEndx));
}

// Every envelope mode: random ADSR settings on 48 voices (exponential and linear, increasing and decreasing,
// every shift and step), key-offs and new key-ons between segments, sweeping voice and master volumes.
inline void envelopes(ProgramRun& run) {
    Spu& spu = run.spu;
    std::mt19937 random(11);
    storeRandomAdpcm(spu, 0x8000, 32, random, [](int b) { return b == 0 ? 4 : (b == 31 ? 3 : 0); });
    coresOn(spu);
    for (int c = 0; c < 2; ++c) {
        for (int v = 0; v < 24; ++v) {
            spu.voice(c, v, 0x0, static_cast<std::uint16_t>(v % 2 ? 0x8000 | random() : random() & 0x7FFF));
            spu.voice(c, v, 0x2, static_cast<std::uint16_t>(v % 3 ? 0x8000 | random() : random() & 0x7FFF));
            spu.voice(c, v, kPitch, static_cast<std::uint16_t>(0x400 + random() % 0x1800));
            // Shifts spread over the whole range, so some phases wait many frames and some step at once.
            spu.voice(c, v, kAdsr1, static_cast<std::uint16_t>(random()));
            spu.voice(c, v, kAdsr2, static_cast<std::uint16_t>(random()));
            spu.voiceAddress(c, v, kSsa, 0x8000 + 8 * (random() % 32));
        }
        spu.write16(coreVolume(c, 0), static_cast<std::uint16_t>(0x8000 | random()));
        spu.write16(coreVolume(c, 1), static_cast<std::uint16_t>(0xC000 | random()));
        spu.mask(c, kKon, 0xFFFFFF);
    }
    for (int segment = 0; segment < 40; ++segment) {
        run.frames(97 + random() % 300);
        for (int c = 0; c < 2; ++c) {
            noteVoices(run, c);
            spu.mask(c, kKoff, static_cast<std::uint32_t>(random()) & 0xFFFFFF);
            if (segment % 3 == 0) {
                for (int v = 0; v < 24; v += 5) {
                    spu.voice(c, v, kAdsr1, static_cast<std::uint16_t>(random()));
                    spu.voice(c, v, kAdsr2, static_cast<std::uint16_t>(random()));
                }
                spu.mask(c, kKon, static_cast<std::uint32_t>(random()) & 0xFFFFFF);
            }
            if (segment % 7 == 0) {
                spu.voice(c, segment % 24, kEnvx, static_cast<std::uint16_t>(random()));
                spu.voice(c, (segment + 1) % 24, kVolxl, static_cast<std::uint16_t>(random()));
                const std::uint32_t master = random() % 2;
                spu.write16(coreVolume(c, master), static_cast<std::uint16_t>(random()));
            }
        }
    }
}

// Pitch modulation and noise: PMON chains at every pitch up to the highest, noise voices, noise clocks
// changed between segments.
inline void pitchAndNoise(ProgramRun& run) {
    Spu& spu = run.spu;
    std::mt19937 random(12);
    storeRandomAdpcm(spu, 0x9000, 64, random, [](int b) { return b == 0 ? 4 : (b == 63 ? 3 : 0); });
    coresOn(spu);
    for (int c = 0; c < 2; ++c) {
        for (int v = 0; v < 24; ++v) {
            const std::uint32_t address = 0x9000 + 8 * (random() % 64);
            startVoice(spu, c, v, address, static_cast<std::uint16_t>(v % 6 == 5 ? 0x3FFF : random() % 0x4000));
            quieter(spu, c, v, random);
            spu.voice(c, v, kAdsr1, static_cast<std::uint16_t>(random() & 0x83FF));  // attack at once
        }
        spu.mask(c, kPmon, c == 0 ? 0xFFFFFF : 0x5A5A5B);  // voice 0's bit has no previous voice
        spu.mask(c, kNon, c == 0 ? 0x000C03 : 0x300000);
        spu.mask(c, kKon, 0xFFFFFF);
    }
    for (int segment = 0; segment < 24; ++segment) {
        // Noise clocks of shift 8 to 15: a slower one would leave the noise counter so high that the noise
        // stood still for the rest of the program.
        for (int c = 0; c < 2; ++c) {
            const std::uint32_t shift = 8 + random() % 8;
            const std::uint32_t step = random() % 4;
            spu.core(c, kAttr, static_cast<std::uint16_t>(0x8000 | shift << 10 | step << 8));
        }
        run.frames(200 + random() % 400);
        noteVoices(run, segment % 2);
        if (segment % 4 == 3) {
            spu.mask(segment % 2, kPmon, static_cast<std::uint32_t>(random()) & 0xFFFFFF);
            spu.mask(segment % 2, kNon, static_cast<std::uint32_t>(random()) & 0x0F000F);
            spu.voice(segment % 2, segment % 24, kPitch, static_cast<std::uint16_t>(random()));
        }
    }
}

// Loops: loop starts inside the data, loop ends with and without repeat, loop addresses written by the guest
// before and after key-on, ENDX read and cleared.
inline void loops(ProgramRun& run) {
    Spu& spu = run.spu;
    std::mt19937 random(13);
    // Four sounds of 8 blocks: looping from their fourth block, looping from the start, stopping, and one whose
    // loop-start flag the guest overrides.
    for (int sound = 0; sound < 4; ++sound) {
        const std::uint32_t address = 0xA000 + 0x40 * static_cast<std::uint32_t>(sound);
        storeRandomAdpcm(spu, address, 8, random, [sound](int b) {
            if (b == 7) return sound == 2 ? 1 : 3;
            return (b == 3 && sound != 1) || (b == 0 && sound == 1) ? 4 : 0;
        });
    }
    coresOn(spu);
    for (int c = 0; c < 2; ++c) {
        for (int v = 0; v < 24; ++v) {
            startVoice(spu, c, v, 0xA000 + 0x40 * static_cast<std::uint32_t>(v % 4),
                       static_cast<std::uint16_t>(0x800 + random() % 0x3000));
            quieter(spu, c, v, random);
            if (v % 8 == 3) spu.voiceAddress(c, v, kLsax, 0xA000 + 8 * (random() % 32));
        }
        spu.mask(c, kKon, 0xFFFFFF);
    }
    for (int segment = 0; segment < 30; ++segment) {
        run.frames(50 + random() % 250);
        const int c = segment % 2;
        noteVoices(run, c);
        for (int v = 0; v < 24; ++v) run.note(spu.voiceAddressRead(c, v, kLsax));
        if (segment % 3 == 0) spu.mask(c, kEndx, 0);  // clears both halves
        if (segment % 5 == 4) {
            const int v = static_cast<int>(random() % 24);
            spu.voiceAddress(c, v, kLsax, 0xA000 + 8 * (random() % 32));
            spu.mask(c, kKon, static_cast<std::uint32_t>(random()) & 0xFFFFFF);
        }
    }
}

// Reverb on both cores: work areas of several sizes (one reaching the end of sound RAM, one empty), large and
// small offsets, writes switched off and on, the area moved while it runs.
inline void reverb(ProgramRun& run) {
    Spu& spu = run.spu;
    std::mt19937 random(14);
    storeRandomAdpcm(spu, 0xB000, 32, random, [](int b) { return b == 0 ? 4 : (b == 31 ? 3 : 0); });
    coresOn(spu, 0x8080);
    auto area = [&](int c, std::uint32_t esa, std::uint16_t eea, std::uint32_t offsetMask) {
        spu.pair(c, kEsa, esa);
        spu.core(c, kEea, eea);
        for (std::uint32_t r = 0x2E4; r < 0x33C; r += 4)
            spu.pair(c, r, static_cast<std::uint32_t>(random()) & offsetMask);
        for (std::uint32_t k = 10; k < 20; ++k) spu.write16(coreVolume(c, k), static_cast<std::uint16_t>(random()));
        spu.write16(coreVolume(c, 2), static_cast<std::uint16_t>(random()));  // EVOLL, EVOLR
        spu.write16(coreVolume(c, 3), static_cast<std::uint16_t>(random()));
    };
    for (int c = 0; c < 2; ++c) {
        for (int v = 0; v < 24; ++v) {
            const std::uint32_t address = 0xB000 + 8 * (random() % 32);
            startVoice(spu, c, v, address, static_cast<std::uint16_t>(0x600 + random() % 0x2000));
            quieter(spu, c, v, random);
        }
        spu.mask(c, kKon, 0xFFFFFF);
    }
    area(0, 0x40000, 5, 0xFFFF);
    usualReverb(spu, 0);
    area(1, 0x60000, 7, 0x1FFF);
    // Areas up to the end of sound RAM, up to the top of a 64 Ki-word page, of one word, and with the end below the
    // start.
    const std::uint32_t esas[] = {0x50000, 0x7F000, 0xC0000, 0x3FFFF};
    const std::uint16_t eeas[] = {16, 7, 3, 2};
    for (int segment = 0; segment < 24; ++segment) {
        run.frames(150 + random() % 300);
        const int c = segment % 2;
        if (segment % 3 == 2) area(c, esas[segment % 4], eeas[(segment / 4) % 4], segment % 2 ? 0xFFFFFFFFu : 0x3FFF);
        if (segment % 4 == 1) spu.core(c, kAttr, static_cast<std::uint16_t>(0x8000 | (segment % 8 == 1 ? 0 : 0x80)));
        spu.core(c, kMmix, static_cast<std::uint16_t>(random() & 0x0FFF));
        run.note(spu.pairRead(c, kEsa));
    }
}

// Capture areas and interrupts: interrupts on the voice, bus and output capture areas, on sample data being
// played, on the reverb work area and on the streaming input area; the areas read back by DMA and data port.
inline void captureAndInterrupts(ProgramRun& run) {
    Spu& spu = run.spu;
    std::mt19937 random(15);
    storeRandomAdpcm(spu, 0xC000, 16, random, [](int b) { return b == 0 ? 4 : (b == 15 ? 3 : 0); });
    coresOn(spu, 0x80C0);
    spu.pair(0, kEsa, 0x20000);
    spu.core(0, kEea, 2);
    for (std::uint32_t r = 0x2E4; r < 0x33C; r += 4) spu.pair(0, r, static_cast<std::uint32_t>(random()) & 0xFFF);
    for (int c = 0; c < 2; ++c) {
        for (int v = 0; v < 24; ++v) {
            const std::uint32_t address = 0xC000 + 8 * (random() % 16);
            startVoice(spu, c, v, address, static_cast<std::uint16_t>(0x1000 + random() % 0x800));
            quieter(spu, c, v, random);
        }
        spu.mask(c, kKon, 0xFFFFFF);
    }
    std::vector<std::uint8_t> stream(2048);
    for (std::uint8_t& b : stream) b = static_cast<std::uint8_t>(random());
    spu.core(1, kAdmas, 2);
    spu.dmaTransfer(1, true, stream.data(), 512);
    spu.completeDma(1);
    const std::uint32_t targets[] = {
        0x400 + 77,          // core 0, voice 1's output
        0xE00 + 0x200 + 3,   // core 1, voice 3's output
        0x1000 + 0x123,      // core 0, dry left bus
        0x1E00 + 0x1FF,      // core 1, wet right bus
        0x800 + 0x40,        // core 0's left output
        0xA00 + 0x41,        // core 0's right output
        0xC000 + 8 * 5 + 2,  // sample data being played
        0x20000 + 0x150,     // reverb work area
        0x2400 + 9,          // core 1's streaming input, left
    };
    int target = 0;
    for (int segment = 0; segment < 36; ++segment) {
        const int c = segment % 2;
        spu.pair(c, kIrqa, targets[target++ % std::size(targets)]);
        run.frames(300 + random() % 300);
        run.note(spu.read16(kIrqInfo));
        spu.core(c, kAttr, 0x8080);  // clears the core's interrupt flag ...
        spu.core(c, kAttr, 0x80C0);  // ... and arms it again
        std::vector<std::uint8_t> capture(1024);
        spu.pair(c, kTsa, 0x400 + 0x800 * static_cast<std::uint32_t>(c) + 0x100 * (segment % 8));
        spu.dmaTransfer(static_cast<std::uint32_t>(c), false, capture.data(), 256);
        spu.completeDma(static_cast<std::uint32_t>(c));
        for (std::size_t i = 0; i < capture.size(); i += 2) run.note(capture[i] | capture[i + 1] << 8);
        spu.pair(c, kTsa, 0x1000 + 0x800 * static_cast<std::uint32_t>(c) + (random() % 0x800));
        for (int i = 0; i < 8; ++i) run.note(spu.coreRead(c, kData));
    }
}

// Streaming input on both cores with every mixer routing, core 0 feeding core 1, transfers cancelled and
// drained; a core switched off and on; key-on reports.
inline void streamingAndRouting(ProgramRun& run) {
    Spu& spu = run.spu;
    std::mt19937 random(16);
    storeRandomAdpcm(spu, 0xD000, 16, random, [](int b) { return b == 0 ? 4 : (b == 15 ? 3 : 0); });
    coresOn(spu, 0x8090);
    for (int c = 0; c < 2; ++c) {
        // BVOLL, BVOLR: the streams are random full-scale data, so quiet ones keep the sums from clipping.
        spu.write16(coreVolume(c, 6), 0x0600);
        spu.write16(coreVolume(c, 7), 0x0700);
        // The reverb takes and gives sound, so every input and output routing shows.
        for (std::uint32_t k = 10; k < 20; ++k)
            spu.write16(coreVolume(c, k), static_cast<std::uint16_t>(0x1800 + 0x80 * k));
        spu.write16(coreVolume(c, 2), 0x3000);  // EVOLL, EVOLR
        spu.write16(coreVolume(c, 3), 0x3000);
        spu.pair(c, kEsa, 0x30000 + 0x10000 * static_cast<std::uint32_t>(c));
        spu.core(c, kEea, static_cast<std::uint16_t>(3 + c));
        usualReverb(spu, c);
        for (int v = 0; v < 24; v += 2) {
            const std::uint32_t address = 0xD000 + 8 * (random() % 16);
            startVoice(spu, c, v, address, static_cast<std::uint16_t>(0x1000 + random() % 0x800));
            quieter(spu, c, v, random);
        }
        spu.mask(c, kKon, 0x555555);
        spu.core(c, kAdmas, static_cast<std::uint16_t>(1 << c));
    }
    std::uint64_t reports = 0;
    spu.setKeyOnCallback(
        [&] { return (reports++ % 3) != 1; },
        [&](const plx::iop::Spu2KeyOn& r) {
            run.note(r.core << 8 | r.voice);
            run.note(static_cast<std::uint64_t>(r.gainLeft) << 32 | static_cast<std::uint32_t>(r.gainRight));
            run.note(r.data.size() << 1 | (r.loops ? 1 : 0));
        });
    std::vector<std::uint8_t> stream(4096);
    for (int segment = 0; segment < 30; ++segment) {
        const int c = segment % 2;
        for (std::uint8_t& b : stream) b = static_cast<std::uint8_t>(random());
        const std::uint32_t words = 256u * (1 + random() % 4);
        spu.dmaTransfer(static_cast<std::uint32_t>(c), true, stream.data(), words);
        run.note(spu.dmaCompletionCycles(static_cast<std::uint32_t>(c), words));
        spu.core(0, kMmix, static_cast<std::uint16_t>(random() & 0x0FFF));
        const bool loud = segment == 21 || segment == 22;  // core 1's left stream straight out, see below
        spu.core(1, kMmix, static_cast<std::uint16_t>((random() & 0x0FFF) | (loud ? 0x80 : 0)));
        spu.advance(200 * 768 + random() % 900);  // not whole frames
        spu.completeDma(static_cast<std::uint32_t>(c));
        run.note(spu.coreRead(c, kStatx));
        if (segment % 6 == 5) spu.core(c, kAdmas, 0);                                   // cancels the queue ...
        if (segment % 6 == 1) spu.core(c, kAdmas, static_cast<std::uint16_t>(1 << c));  // ... and resumes
        if (segment == 13) {
            spu.mask(1, kKon, 0xFFFFFF);  // dropped ...
            spu.core(1, kAttr, 0x0090);   // ... as core 1 goes off
        }
        if (segment == 15) spu.core(1, kAttr, 0x8090);  // ... and on
        // A fixed master volume of 0x4000 is -0x8000: a sum clipped at -0x8000 (a loud stream for a while) must
        // not wrap.
        if (segment == 20) {
            spu.write16(coreVolume(1, 0), 0x4000);
            spu.write16(coreVolume(1, 6), 0x7FFF);
        }
        if (segment == 22) spu.write16(coreVolume(1, 6), 0x0600);
        if (segment % 4 == 2) spu.mask(c, kKon, static_cast<std::uint32_t>(random()) & 0xFFFFFF);
        spu.mask(c, kKoff, static_cast<std::uint32_t>(random()) & 0x00FF00);
        noteVoices(run, c);
    }
}

// Random writes to every register of the window between short segments: whatever a guest may do.
inline void randomRegisters(ProgramRun& run) {
    Spu& spu = run.spu;
    std::mt19937 random(17);
    storeRandomAdpcm(spu, 0, 0x2000, random, [&](int) { return static_cast<int>(random() % 8); });
    coresOn(spu, 0x80C0);
    for (int segment = 0; segment < 300; ++segment) {
        for (int i = 0; i < 24; ++i) {
            const std::uint32_t offset = 2 * (random() % 0x400);
            std::uint16_t value = static_cast<std::uint16_t>(random());
            if ((offset & 0x3FF) == kAttr) value |= 0x8000;  // cores stay on mostly
            if ((offset & 0x3FF) == kAdmas || offset == kIrqInfo) continue;
            spu.write16(offset, value);
        }
        if (segment % 10 == 0)
            for (int c = 0; c < 2; ++c) spu.mask(c, kKon, static_cast<std::uint32_t>(random()) & 0xFFFFFF);
        spu.advance(random() % (120 * 768));
        for (std::uint32_t offset = 0; offset < 0x800; offset += 2)
            if ((offset & 0x3FF) != kData) run.note(spu.read16(offset));
    }
}

// Everything at once, with the reverb areas away from the output areas and the sound data, so that long
// stretches of frames can run together: envelopes of every mode, sweeping volumes, pitch modulation, noise,
// loops, key-ons and key-offs between segments.
inline void everythingTogether(ProgramRun& run) {
    Spu& spu = run.spu;
    std::mt19937 random(18);
    for (int sound = 0; sound < 4; ++sound) {
        const std::uint32_t address = 0x20000 + 0x100 * static_cast<std::uint32_t>(sound);
        storeRandomAdpcm(spu, address, 32, random, [sound](int b) {
            if (b == 31) return sound == 2 ? 1 : 3;
            return b == 8 * sound ? 4 : 0;
        });
    }
    coresOn(spu, 0x8080);
    for (int c = 0; c < 2; ++c) {
        spu.pair(c, kEsa, 0xC0000 + 0x20000 * static_cast<std::uint32_t>(c));
        spu.core(c, kEea, static_cast<std::uint16_t>(0xD + 2 * c));
        usualReverb(spu, c);
        for (std::uint32_t k = 10; k < 20; ++k)
            spu.write16(coreVolume(c, k), static_cast<std::uint16_t>(0x1000 + 0x100 * k));
        spu.write16(coreVolume(c, 2), 0x2000);
        spu.write16(coreVolume(c, 3), 0x2000);
        spu.write16(coreVolume(c, 0), static_cast<std::uint16_t>(0xC000 | random() % 0x80));  // sweeping masters
        spu.write16(coreVolume(c, 1), static_cast<std::uint16_t>(0x8000 | random() % 0x80));
        for (int v = 0; v < 24; ++v) {
            const std::uint32_t address = 0x20000 + 0x100 * (random() % 4);
            startVoice(spu, c, v, address, static_cast<std::uint16_t>(random() % 0x4000));
            spu.voice(c, v, 0x0, static_cast<std::uint16_t>(v % 2 ? 0x8000 | random() : random() % 0x800));
            spu.voice(c, v, 0x2, static_cast<std::uint16_t>(v % 3 ? 0x8000 | random() : random() % 0x800));
            spu.voice(c, v, kAdsr1, static_cast<std::uint16_t>(random()));
            spu.voice(c, v, kAdsr2, static_cast<std::uint16_t>(random()));
        }
        spu.mask(c, kPmon, 0x5A5A5A);
        spu.mask(c, kNon, 0x810000);
        spu.mask(c, kVmixel, 0x0F0F0F);
        spu.mask(c, kVmixer, 0xF0F0F0);
        spu.mask(c, kKon, 0xFFFFFF);
    }
    for (int segment = 0; segment < 30; ++segment) {
        const std::uint32_t shift = 8 + random() % 8;
        for (int c = 0; c < 2; ++c) spu.core(c, kAttr, static_cast<std::uint16_t>(0x8080 | shift << 10));
        run.frames(300 + random() % 500);
        const int c = segment % 2;
        noteVoices(run, c);
        spu.mask(c, kKoff, static_cast<std::uint32_t>(random()) & 0x00FFFF);
        if (segment % 3 == 1) spu.mask(c, kKon, static_cast<std::uint32_t>(random()) & 0xFFFFFF);
        if (segment % 5 == 2) spu.mask(c, kPmon, static_cast<std::uint32_t>(random()) & 0xFFFFFF);
    }
}

}  // namespace programs

inline std::vector<Spu2Program> featurePrograms() {
    return {
        {"envelopes", programs::envelopes},
        {"pitch_and_noise", programs::pitchAndNoise},
        {"loops", programs::loops},
        {"reverb", programs::reverb},
        {"capture_and_interrupts", programs::captureAndInterrupts},
        {"streaming_and_routing", programs::streamingAndRouting},
        {"random_registers", programs::randomRegisters},
        {"everything_together", programs::everythingTogether},
        {"bench",
         [](ProgramRun& run) {
             setUpBenchProgram(run.spu);
             run.frames(48000);
         }},
    };
}

}  // namespace spu2test
