#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plx/iop/iop_native.h"

struct uc_struct;

// The same guest code run two ways: by Unicorn's MIPS32 emulator and natively through its translation, over
// one 2 MiB RAM image each. The tests and the IOP benchmark share these machines.
namespace verdax::ioplift::test {

// Guest memory outside the listed regions is zero; programs must not touch it (Unicorn maps only the regions).
struct GuestRegion {
    uint32_t begin = 0;  // physical
    std::vector<uint8_t> bytes;
};

struct GuestProgram {
    uint32_t base = 0;  // address of the first word (any segment)
    std::vector<uint32_t> words;
    uint32_t registers[34] = {};    // gpr 0 to 31, hi, lo
    uint32_t entry = 0;             // where the run starts (0: base)
    uint32_t end = 0;               // run until pc reaches this address
    std::vector<GuestRegion> data;  // must not overlap the code
};

struct GuestState {
    uint32_t gpr[32] = {};
    uint32_t hi = 0, lo = 0, pc = 0;
    uint64_t executed = 0;                      // instructions completed
    bool trapped = false;                       // stopped at pc by an exception (overflow, address error)
    std::vector<GuestRegion> data;              // the program's data regions after the run
    std::vector<std::vector<uint8_t>> written;  // per region byte: 1 when a store wrote it (Unicorn) or marked it
                                                // owned (native)
};

struct UnicornWatch;

// One program's Unicorn engine, kept open across runs: its translated blocks stay warm, so a benchmark can time
// the emulator without its start-up.
struct UnicornGuest {
    const GuestProgram* program = nullptr;
    uc_struct* engine = nullptr;
    // Counts instructions, finds the trap pc and the bytes stores wrote; null when the run is not observed,
    // which leaves executed at 0 and written empty.
    std::unique_ptr<UnicornWatch> watch;

    UnicornGuest();
    ~UnicornGuest();
    UnicornGuest(const UnicornGuest&) = delete;
    UnicornGuest& operator=(const UnicornGuest&) = delete;
};

// Opens the engine, maps the code and data pages and stores the code. The program must outlive the guest.
bool openUnicorn(const GuestProgram& program, UnicornGuest& guest, std::string& error, bool observe = true);
// Puts the program's data and registers in place, as at its start.
bool loadUnicorn(UnicornGuest& guest, std::string& error);
// Runs from the loaded start until pc reaches the end or an exception. maxInstructions bounds runaway code
// (0: no bound).
bool runUnicorn(UnicornGuest& guest, GuestState& state, std::string& error, uint64_t maxInstructions = 1'000'000);
// All three in one, on a fresh engine.
bool runUnicorn(const GuestProgram& program, GuestState& state, std::string& error,
                uint64_t maxInstructions = 1'000'000);

using NativeRun = uint32_t (*)(plx::iop::IopNativeFrame& frame);

// The native side's RAM, ownership bytes, native-code bitmap and frame.
struct NativeGuest {
    std::vector<uint8_t> ram, owned;
    std::vector<uint32_t> codeWords;
    plx::iop::IopNativeFrame frame;
};

// Clears the guest and puts the program's code, data and registers in place, as at its start.
void loadNative(const GuestProgram& program, NativeGuest& guest);
// Runs the translation from the loaded start until pc reaches end or the run makes no progress. With slices, the
// budget of each call of the run function is taken in turn from the list, so runs stop and resume everywhere. A
// load still pending at the end is applied, as the interpreter would on its next instruction.
bool runNative(const GuestProgram& program, NativeRun run, NativeGuest& guest, GuestState& state, std::string& error,
               const std::vector<uint32_t>& slices = {});
// Both in one, on a guest of this thread's.
bool runNative(const GuestProgram& program, NativeRun run, GuestState& state, std::string& error,
               const std::vector<uint32_t>& slices = {});

// Differing fields, one per line; empty when the states agree. A byte marked owned natively must lie in a word
// that Unicorn wrote (SWL and SWR mark their whole word).
std::string compareStates(const GuestState& expected, const GuestState& actual);

// Both states side by side, the differing fields marked.
std::string sideBySide(const GuestState& left, const char* leftName, const GuestState& right, const char* rightName);

}  // namespace verdax::ioplift::test
