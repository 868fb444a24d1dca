#pragma once

// Register-level helpers for driving the SPU2 model as a guest would.

#include <array>
#include <cstdint>
#include <vector>

#include "plx/iop/spu2.h"

namespace spu2test {

// Offsets inside a core's register block, as the hardware documents them.
constexpr std::uint32_t kPitch = 0x4, kAdsr1 = 0x6, kAdsr2 = 0x8, kEnvx = 0xA, kVolxl = 0xC;
constexpr std::uint32_t kPmon = 0x180, kNon = 0x184, kVmixl = 0x188, kVmixel = 0x18C, kVmixr = 0x190, kVmixer = 0x194,
                        kMmix = 0x198, kAttr = 0x19A, kIrqa = 0x19C, kKon = 0x1A0, kKoff = 0x1A4, kTsa = 0x1A8,
                        kData = 0x1AC, kAdmas = 0x1B0, kEsa = 0x2E0, kEea = 0x33C, kEndx = 0x340, kStatx = 0x344;
constexpr std::uint32_t kSsa = 0, kLsax = 4, kNax = 8;
constexpr std::uint32_t kIrqInfo = 0x7C2;
// Window offset of a core's volume/coefficient register number index (MVOLL = 0 ... IN_COEF_R = 19).
constexpr std::uint32_t coreVolume(int core, std::uint32_t index) { return 0x760 + 0x28 * core + 2 * index; }

struct Spu : plx::iop::detail::IopSpu2 {
    void core(int c, std::uint32_t local, std::uint16_t value) { write16(0x400 * c + local, value); }
    std::uint16_t coreRead(int c, std::uint32_t local) { return read16(0x400 * c + local); }
    void pair(int c, std::uint32_t local, std::uint32_t value) {
        core(c, local, static_cast<std::uint16_t>(value >> 16));
        core(c, local + 2, static_cast<std::uint16_t>(value));
    }
    std::uint32_t pairRead(int c, std::uint32_t local) {
        return static_cast<std::uint32_t>(coreRead(c, local)) << 16 | coreRead(c, local + 2);
    }
    void mask(int c, std::uint32_t local, std::uint32_t bits) {
        core(c, local, static_cast<std::uint16_t>(bits));
        core(c, local + 2, static_cast<std::uint16_t>(bits >> 16));
    }
    std::uint32_t maskRead(int c, std::uint32_t local) {
        return coreRead(c, local) | static_cast<std::uint32_t>(coreRead(c, local + 2)) << 16;
    }
    void voice(int c, int v, std::uint32_t field, std::uint16_t value) { core(c, 16 * v + field, value); }
    std::uint16_t voiceRead(int c, int v, std::uint32_t field) { return coreRead(c, 16 * v + field); }
    void voiceAddress(int c, int v, std::uint32_t field, std::uint32_t address) {
        pair(c, 0x1C0 + 12 * v + field, address);
    }
    std::uint32_t voiceAddressRead(int c, int v, std::uint32_t field) { return pairRead(c, 0x1C0 + 12 * v + field); }
    // Stores words through core c's data port from address on.
    void store(int c, std::uint32_t address, const std::vector<std::uint16_t>& words) {
        pair(c, kTsa, address);
        for (std::uint16_t w : words) core(c, kData, w);
    }
    void frames(std::uint64_t n) { advance(n * kCyclesPerFrame); }
};

// One ADPCM block: every sample the same nibble.
inline std::vector<std::uint16_t> adpcmBlock(int shift, int filter, int flags, int nibble) {
    const std::uint16_t n = static_cast<std::uint16_t>(nibble & 0xF);
    const std::uint16_t samples = static_cast<std::uint16_t>(n | n << 4 | n << 8 | n << 12);
    return {static_cast<std::uint16_t>(shift | filter << 4 | flags << 8),
            samples,
            samples,
            samples,
            samples,
            samples,
            samples,
            samples};
}

// Starts voice v of core c on the blocks stored at address: full volume, fast attack, steady sustain.
inline void startVoice(Spu& spu, int c, int v, std::uint32_t address, std::uint16_t pitch = 0x1000) {
    spu.voice(c, v, 0x0, 0x3FFF);
    spu.voice(c, v, 0x2, 0x3FFF);
    spu.voice(c, v, kPitch, pitch);
    spu.voice(c, v, kAdsr1, 0x00FF);  // attack shift 0: full level in three frames; sustain level 15
    spu.voice(c, v, kAdsr2, 0x1FC0);  // sustain increasing, slowest
    spu.voiceAddress(c, v, kSsa, address);
}

// A key-on record of one block of constant samples that stops at its end; left gain unity, right half.
inline plx::iop::Spu2KeyOn oneBlockRecord() {
    plx::iop::Spu2KeyOn record;
    record.voll = record.volr = 0x3FFF;
    record.pitch = 0x1000;
    record.adsr1 = 0x00FF;
    record.adsr2 = 0x1FC0;
    record.dryLeft = record.dryRight = true;
    record.gainLeft = 0x8000;
    record.gainRight = 0x4000;
    record.loops = false;
    for (std::uint16_t w : adpcmBlock(0, 0, 1, 3)) {
        record.data.push_back(static_cast<std::uint8_t>(w));
        record.data.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return record;
}

}  // namespace spu2test
