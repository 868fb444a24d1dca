// Guest instructions per second of a loop-heavy IOP function (an insertion sort and a checksum, built by the
// MIPS cross compiler), run natively through its translation and by Unicorn's MIPS emulator on the same input.
#include <unicorn/unicorn.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plx/iop/iop_native.h"

uint32_t iopn_run_LOOPS(plx::iop::IopNativeFrame& frame);

namespace {

constexpr uint32_t kBase = 0x10000;   // where loops.bin was linked
constexpr uint32_t kReturn = 0xFFF0;  // the caller's address: the run ends when the function returns there
constexpr uint32_t kData = 0x100000;
constexpr uint32_t kStack = 0x1F0000;
constexpr uint32_t kCount = 4000;  // words to sort

struct Outcome {
    uint32_t result = 0;
    std::vector<uint8_t> data;
    uint64_t instructions = 0;
    double seconds = 0;
};

// Processor time of this thread: other work on a shared machine slows both sides less than wall time would.
double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::vector<uint8_t> input() {
    std::vector<uint8_t> bytes(kCount * 4);
    uint32_t state = 12345;
    for (uint32_t i = 0; i < kCount; ++i) {
        state = state * 1103515245u + 12345u;
        std::memcpy(bytes.data() + i * 4, &state, 4);
    }
    return bytes;
}

bool runNative(const std::vector<uint32_t>& code, Outcome& outcome) {
    std::vector<uint8_t> ram(plx::iop::kIopNativeRamSize), owned(ram.size());
    std::vector<uint32_t> codeWords(ram.size() / 128);
    std::memcpy(ram.data() + kBase, code.data(), code.size() * 4);
    for (size_t i = 0; i < code.size(); ++i) {
        const uint32_t word = kBase / 4 + static_cast<uint32_t>(i);
        codeWords[word / 32] |= 1u << (word % 32);
    }
    const std::vector<uint8_t> data = input();
    std::memcpy(ram.data() + kData, data.data(), data.size());
    plx::iop::IopNativeFrame frame;
    frame.ram = ram.data();
    frame.owned = owned.data();
    frame.codeWords = codeWords.data();
    frame.pc = kBase;
    frame.gpr[4] = kData;
    frame.gpr[5] = kCount;
    frame.gpr[29] = kStack;
    frame.gpr[31] = kReturn;
    const double start = cpuSeconds();
    while (frame.pc != kReturn) {
        frame.budget = 0xFFFFFFFFu;
        const uint32_t done = iopn_run_LOOPS(frame);
        outcome.instructions += done;
        if (done == 0) {
            std::fprintf(stderr, "iop_bench: the translated code stopped at 0x%08X\n", frame.pc);
            return false;
        }
    }
    outcome.seconds = cpuSeconds() - start;
    if (frame.pendingLoad) frame.gpr[frame.pendingLoadReg] = frame.pendingLoadValue;
    outcome.result = frame.gpr[2];
    outcome.data.assign(ram.begin() + kData, ram.begin() + kData + kCount * 4);
    return true;
}

bool runUnicorn(const std::vector<uint32_t>& code, Outcome& outcome) {
    uc_engine* uc = nullptr;
    if (uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN), &uc) != UC_ERR_OK) {
        std::fprintf(stderr, "iop_bench: cannot open a Unicorn MIPS32 engine\n");
        return false;
    }
    const std::vector<uint8_t> data = input();
    const uint32_t a0 = kData, a1 = kCount, sp = kStack, ra = kReturn;
    bool ok = uc_mem_map(uc, 0, plx::iop::kIopNativeRamSize, UC_PROT_ALL) == UC_ERR_OK &&
        uc_mem_write(uc, kBase, code.data(), code.size() * 4) == UC_ERR_OK &&
        uc_mem_write(uc, kData, data.data(), data.size()) == UC_ERR_OK &&
        uc_reg_write(uc, UC_MIPS_REG_4, &a0) == UC_ERR_OK && uc_reg_write(uc, UC_MIPS_REG_5, &a1) == UC_ERR_OK &&
        uc_reg_write(uc, UC_MIPS_REG_29, &sp) == UC_ERR_OK && uc_reg_write(uc, UC_MIPS_REG_31, &ra) == UC_ERR_OK;
    const double start = cpuSeconds();
    const uc_err result = ok ? uc_emu_start(uc, kBase, kReturn, 0, 0) : UC_ERR_MAP;
    outcome.seconds = cpuSeconds() - start;
    if (result != UC_ERR_OK) {
        std::fprintf(stderr, "iop_bench: unicorn failed: %s\n", uc_strerror(result));
        uc_close(uc);
        return false;
    }
    uc_reg_read(uc, UC_MIPS_REG_2, &outcome.result);
    outcome.data.resize(kCount * 4);
    uc_mem_read(uc, kData, outcome.data.data(), outcome.data.size());
    uc_close(uc);
    return true;
}

}  // namespace

int main() {
    std::ifstream in(IOP_BENCH_GUEST, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "iop_bench: cannot read %s\n", IOP_BENCH_GUEST);
        return 1;
    }
    if (bytes.empty() || bytes.size() % 4) {
        std::fprintf(stderr, "iop_bench: %s holds no instruction words\n", IOP_BENCH_GUEST);
        return 1;
    }
    std::vector<uint32_t> code(bytes.size() / 4);
    std::memcpy(code.data(), bytes.data(), bytes.size());

    // The best of several runs each (the native one is short), so a busy machine disturbs the ratio less.
    Outcome native, emulated;
    for (int round = 0; round < 7; ++round) {
        Outcome n, e;
        if (!runNative(code, n)) return 1;
        if (round >= 3) {
            if (n.seconds < native.seconds) native = n;
            continue;
        }
        if (!runUnicorn(code, e)) return 1;
        if (n.result != e.result || n.data != e.data) {
            std::fprintf(stderr, "iop_bench: native and Unicorn disagree (result 0x%08X vs 0x%08X)\n", n.result,
                         e.result);
            return 1;
        }
        if (round == 0 || n.seconds < native.seconds) native = n;
        if (round == 0 || e.seconds < emulated.seconds) emulated = e;
    }
    const double nativeRate = native.instructions / native.seconds;
    const double emulatedRate = native.instructions / emulated.seconds;
    std::printf("iop translation: %llu guest instructions (sort of %u words and checksum)\n",
                static_cast<unsigned long long>(native.instructions), kCount);
    std::printf("  native   %8.1f million instructions/s (%.4f s)\n", nativeRate / 1e6, native.seconds);
    std::printf("  unicorn  %8.1f million instructions/s (%.4f s)\n", emulatedRate / 1e6, emulated.seconds);
    std::printf("  ratio    %8.1fx (aim: at least 20x)\n", nativeRate / emulatedRate);
    return 0;
}
