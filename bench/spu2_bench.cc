// Frames per second of the SPU2 model with all 48 voices playing and reverb on both cores, as a multiple of
// real time (48,000 frames per second), the baseline that sound must keep up with. The program is the one
// whose output the plx tests pin; the benchmark refuses to report a figure for different output.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "guests/spu2/spu2_programs.h"

namespace {

// The checksum below of the program's 20 seconds of output.
constexpr std::uint64_t kChecksum = 0x1a98a1c389759397ull;

}  // namespace

int main() {
    spu2test::Spu spu;
    spu2test::setUpBenchProgram(spu);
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
    spu.flushPcm();
    if (checksum != kChecksum) {
        std::fprintf(stderr, "spu2_bench: the output changed (checksum %016llx, expected %016llx)\n",
                     static_cast<unsigned long long>(checksum), static_cast<unsigned long long>(kChecksum));
        return 1;
    }
    const double cpuFps = static_cast<double>(kFrames) / cpuSeconds;
    const double fps = static_cast<double>(kFrames) / seconds;
    std::printf("spu2 advance, 48 voices + reverb on both cores, %llu frames (output checksum as pinned):\n",
                static_cast<unsigned long long>(kFrames));
    std::printf("  per processor second %9.0f frames = %5.1fx real time (aim: at least 50x)\n", cpuFps,
                cpuFps / 48000.0);
    std::printf("  per wall second      %9.0f frames = %5.1fx real time\n", fps, fps / 48000.0);
    return 0;
}
