// Aligned 32-bit RAM reads and writes per second through IopMemory's read32/write32, against a plain
// memcpy loop over the same RAM.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "plx/iop/iop_memory.h"

namespace {

// Runs fn once and divides the operation count by its elapsed steady-clock seconds, so 2,097,152
// operations in 0.5 s give about 4.2 million per second.
template <class Fn>
double perSecond(std::uint64_t operations, Fn fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return static_cast<double>(operations) /
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    plx::iop::detail::IopMemory memory;
    constexpr std::uint32_t kWords = 0x200000 / 4;
    constexpr int kPasses = 40;
    // 524,288 words times 40 passes gives 20,971,520 operations, the count that each of the four
    // rates divides by.
    constexpr std::uint64_t kOperations = std::uint64_t{kWords} * kPasses;
    std::uint32_t sink = 0;

    const double modelReads = perSecond(kOperations, [&] {
        for (int pass = 0; pass < kPasses; ++pass)
            for (std::uint32_t a = 0; a < 0x200000; a += 4) sink += memory.read32(0x80000000u | a);
    });
    const double plainReads = perSecond(kOperations, [&] {
        for (int pass = 0; pass < kPasses; ++pass)
            for (std::uint32_t a = 0; a < 0x200000; a += 4) {
                std::uint32_t v;
                std::memcpy(&v, memory.ram.data() + a, 4);
                sink += v;
                // The empty asm takes v as an input, so the compiler must load every word instead
                // of dropping or folding the loop.
                asm volatile("" : : "r"(v));
            }
    });
    const double modelWrites = perSecond(kOperations, [&] {
        for (int pass = 0; pass < kPasses; ++pass)
            for (std::uint32_t a = 0; a < 0x200000; a += 4) memory.write32(a, a + static_cast<std::uint32_t>(pass));
    });
    const double plainWrites = perSecond(kOperations, [&] {
        for (int pass = 0; pass < kPasses; ++pass)
            for (std::uint32_t a = 0; a < 0x200000; a += 4) {
                const std::uint32_t v = a + static_cast<std::uint32_t>(pass);
                std::memcpy(memory.ram.data() + a, &v, 4);
                // The memory clobber forces each store to happen before the next iteration, so the
                // compiler cannot merge or remove the plain writes.
                asm volatile("" : : "r"(memory.ram.data()) : "memory");
            }
    });
    std::printf("iop memory read32:  %.0f M/s vs memcpy %.0f M/s, ratio %.2f\n", modelReads / 1e6, plainReads / 1e6,
                modelReads / plainReads);
    std::printf("iop memory write32: %.0f M/s vs memcpy %.0f M/s, ratio %.2f (writes keep ownership bytes)\n",
                modelWrites / 1e6, plainWrites / 1e6, modelWrites / plainWrites);
    // Making the exit code depend on sink keeps every summed read observable, so neither read loop
    // can be optimised away.
    return sink == 42 ? 1 : 0;
}
