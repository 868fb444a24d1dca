// Frames per second of the SPU2 model with all 48 voices playing and reverb on both cores, as a
// multiple of real time (48,000 frames per second).

#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "plx/iop/spu2.h"

int main() {
    plx::iop::detail::IopSpu2 spu;
    auto core = [&](int c, std::uint32_t offset, std::uint16_t value) { spu.write16(0x400 * c + offset, value); };
    auto pair = [&](int c, std::uint32_t offset, std::uint32_t value) {
        core(c, offset, static_cast<std::uint16_t>(value >> 16));
        core(c, offset + 2, static_cast<std::uint16_t>(value));
    };
    std::mt19937 random(5);
    // 256 looping blocks of random ADPCM at 0x10000.
    pair(0, 0x1A8, 0x10000);
    for (int block = 0; block < 256; ++block) {
        const int flags = block == 0 ? 4 : (block == 255 ? 3 : 0);
        core(0, 0x1AC, static_cast<std::uint16_t>((random() % 13) | (random() % 5) << 4 | flags << 8));
        for (int i = 0; i < 7; ++i) core(0, 0x1AC, static_cast<std::uint16_t>(random()));
    }
    for (int c = 0; c < 2; ++c) {
        core(c, 0x19A, 0x8080);                 // core on, reverb writes on
        pair(c, 0x2E0, 0x80000 + 0x20000 * c);  // reverb work area
        core(c, 0x33C, static_cast<std::uint16_t>(9 + 2 * c));
        for (std::uint32_t r = 0x2E4; r < 0x33C; r += 4) pair(c, r, (r * 97u) & 0x7FFF);
        for (std::uint32_t k = 0; k < 20; ++k)
            if (k != 8 && k != 9) spu.write16(0x760 + 0x28 * c + 2 * k, static_cast<std::uint16_t>(0x3000 + 0x100 * k));
        core(c, 0x198, 0x0FFF);
        for (std::uint32_t m : {0x188u, 0x18Cu, 0x190u, 0x194u}) {
            core(c, m, 0xFFFF);
            core(c, m + 2, 0xFF);
        }
        for (int v = 0; v < 24; ++v) {
            core(c, 16 * v + 0, 0x3FFF);
            core(c, 16 * v + 2, 0x3FFF);
            core(c, 16 * v + 4, static_cast<std::uint16_t>(0x800 + 0x97 * v));
            core(c, 16 * v + 6, 0x00FF);
            core(c, 16 * v + 8, 0x1FC0);
            pair(c, 0x1C0 + 12 * v, 0x10000);
        }
        core(c, 0x1A0, 0xFFFF);
        core(c, 0x1A2, 0xFF);
    }
    std::uint64_t checksum = 0;
    spu.setPcmCallback([&](std::span<const std::int16_t> pcm) {
        for (std::int16_t s : pcm) checksum = checksum * 31 + static_cast<std::uint16_t>(s);
    });
    constexpr std::uint64_t kFrames = 48000 * 20;
    // Processor time as well as wall time: on a shared machine the wall clock also counts other work.
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    spu.advance(kFrames * plx::iop::detail::IopSpu2::kCyclesPerFrame);
    const double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double fps = static_cast<double>(kFrames) / seconds;
    const double cpuFps = static_cast<double>(kFrames) / cpuSeconds;
    std::printf(
        "spu2 advance, 48 voices + reverb on both cores: %.0f frames/s = %.1fx real time "
        "(per processor second: %.0f frames, %.1fx) (checksum %016llx)\n",
        fps, fps / 48000.0, cpuFps, cpuFps / 48000.0, static_cast<unsigned long long>(checksum));
    return 0;
}
