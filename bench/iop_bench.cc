// Guest instructions per second of a loop-heavy IOP function (an insertion sort and a checksum, built by the
// MIPS cross compiler), run natively through its translation and by Unicorn's MIPS emulator on the same input, on
// the guest machines of the IOP tests. Both engines are warm: each is loaded and run once untimed, so Unicorn's
// start-up (opening the engine, mapping memory, translating the guest's blocks) lies outside its figure, and
// only the runs themselves are timed.
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plx/iop/iop_native.h"
#include "guests/iop/guest_machines.h"

uint32_t iopn_run_LOOPS(plx::iop::IopNativeFrame& frame);

namespace {

using namespace verdax::ioplift::test;

constexpr uint32_t kBase = 0x10000;   // where loops.bin was linked
constexpr uint32_t kReturn = 0xFFF0;  // the caller's address: the run ends when the function returns there
constexpr uint32_t kData = 0x100000;
constexpr uint32_t kStack = 0x1F0000;
constexpr uint32_t kCount = 4000;  // words to sort

struct Outcome {
    GuestState state;
    double seconds = 0;
};

// Processor time of this thread: other work on a shared machine slows both sides less than wall time would.
double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

GuestProgram program(const std::vector<uint32_t>& code) {
    GuestProgram guest;
    guest.base = kBase;
    guest.words = code;
    guest.end = kReturn;
    guest.registers[4] = kData;
    guest.registers[5] = kCount;
    guest.registers[29] = kStack;
    guest.registers[31] = kReturn;
    GuestRegion data{kData, std::vector<uint8_t>(kCount * 4)};
    uint32_t state = 12345;
    for (uint32_t i = 0; i < kCount; ++i) {
        state = state * 1103515245u + 12345u;
        std::memcpy(data.bytes.data() + i * 4, &state, 4);
    }
    guest.data.push_back(std::move(data));
    return guest;
}

bool runNative(const GuestProgram& guest, NativeGuest& machine, Outcome& outcome) {
    std::string error;
    loadNative(guest, machine);
    const double start = cpuSeconds();
    // One call with the largest budget: the run function moves from chunk to chunk by itself.
    const bool ok = runNative(guest, iopn_run_LOOPS, machine, outcome.state, error, {0xFFFFFFFFu});
    outcome.seconds = cpuSeconds() - start;
    if (ok && outcome.state.trapped) error = "the translated code stopped at " + std::to_string(outcome.state.pc);
    if (!ok || outcome.state.trapped) std::fprintf(stderr, "iop_bench: %s\n", error.c_str());
    return ok && !outcome.state.trapped;
}

bool runUnicorn(UnicornGuest& machine, Outcome& outcome) {
    std::string error;
    if (!loadUnicorn(machine, error)) {
        std::fprintf(stderr, "iop_bench: %s\n", error.c_str());
        return false;
    }
    const double start = cpuSeconds();
    const bool ok = runUnicorn(machine, outcome.state, error, 0);
    outcome.seconds = cpuSeconds() - start;
    if (!ok) std::fprintf(stderr, "iop_bench: %s\n", error.c_str());
    return ok;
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

    const GuestProgram guest = program(code);
    NativeGuest nativeMachine;
    UnicornGuest unicornMachine;
    std::string error;
    if (!openUnicorn(guest, unicornMachine, error, false)) {
        std::fprintf(stderr, "iop_bench: %s\n", error.c_str());
        return 1;
    }

    // Round 0 warms both engines and is not counted; then the best of several runs each (the native one is
    // short), so a busy machine disturbs the ratio less.
    Outcome native, emulated;
    for (int round = 0; round < 8; ++round) {
        Outcome n, e;
        if (!runNative(guest, nativeMachine, n)) return 1;
        if (round >= 4) {
            if (n.seconds < native.seconds) native = n;
            continue;
        }
        if (!runUnicorn(unicornMachine, e)) return 1;
        if (n.state.gpr[2] != e.state.gpr[2] || n.state.data[0].bytes != e.state.data[0].bytes) {
            std::fprintf(stderr, "iop_bench: native and Unicorn disagree (result 0x%08X vs 0x%08X)\n", n.state.gpr[2],
                         e.state.gpr[2]);
            return 1;
        }
        if (round == 0) continue;
        if (round == 1 || n.seconds < native.seconds) native = n;
        if (round == 1 || e.seconds < emulated.seconds) emulated = e;
    }
    const double instructions = static_cast<double>(native.state.executed);
    const double nativeRate = instructions / native.seconds;
    const double emulatedRate = instructions / emulated.seconds;
    std::printf(
        "iop translation: %llu guest instructions (sort of %u words and checksum), warm engines, "
        "processor time\n",
        static_cast<unsigned long long>(native.state.executed), kCount);
    std::printf("  native   %8.1f million instructions/s (%.4f s)\n", nativeRate / 1e6, native.seconds);
    std::printf("  unicorn  %8.1f million instructions/s (%.4f s)\n", emulatedRate / 1e6, emulated.seconds);
    std::printf("  ratio    %8.1fx (aim: at least 20x)\n", nativeRate / emulatedRate);
    return 0;
}
