#pragma once

// The EE side of the demo game's runtime, as the game code translated by kel_vane sees it: the processor state a
// translated function works on, guest memory, the calls it cannot resolve by itself (through a register, into
// another profile's code, into the overlay loaded now), the runtime services, and the table through which every
// profile's output registers its functions. The runtime defines the five functions declared below; everything else
// is here.
//
// A translated function is `void f(ee::Context&)`. It reads its arguments from the registers and returns with the
// results in them, as the MIPS code did: $a0-$a3 in gpr[4..7], $v0/$v1 in gpr[2..3], $sp in gpr[29], $ra in
// gpr[31]. Loads complete at once (the EE has no load delay). A call that the translation resolved runs the callee
// directly; every other call goes through ee::call.

#include <cstddef>
#include <cstdint>
#include <vector>

// Every translated function starts with EE_FUNCTION_ENTRY(ctx, address), its own guest address: a runtime that
// wants to watch calls (a trace, a profile) defines it before including this header.
#ifndef EE_FUNCTION_ENTRY
#define EE_FUNCTION_ENTRY(ctx, address) ((void)0)
#endif

namespace ee {

// Main RAM. A guest address is reduced to its low 29 bits; what lies below kRamSize is ram[address], everything
// above (scratchpad, hardware registers) goes to hwRead and hwWrite.
constexpr uint32_t kRamSize = 0x02000000u;

struct Context {
    uint32_t gpr[32] = {};  // gpr[0] is never written
    uint32_t hi = 0, lo = 0;
    uint8_t* ram = nullptr;  // kRamSize bytes
    void* host = nullptr;    // the runtime's own state
};

using Function = void (*)(Context& ctx);

// ---- defined by the runtime --------------------------------------------------------------------------------

// Runs the function that starts at address: a function of the main executable, or of the overlay that RAM holds
// now at the overlay address. Returns when it returns.
void call(Context& ctx, uint32_t address);

// The SYSCALL at pc: $v1 holds the service number, $a0-$a3 its arguments; the answer goes to $v0.
void syscall(Context& ctx, uint32_t pc);

// Loads and stores of `size` bytes (1, 2 or 4) beyond RAM.
uint32_t hwRead(Context& ctx, uint32_t address, uint32_t size);
void hwWrite(Context& ctx, uint32_t address, uint32_t size, uint32_t value);

// The instruction at pc raised an exception the game does not expect (misaligned access, overflow trap, BREAK).
[[noreturn]] void fault(Context& ctx, uint32_t pc);

// ---- runtime services (SYSCALL, number in $v1) ------------------------------------------------------------

enum Service : uint32_t {
    // a0: guest address of a NUL-terminated name, a1: value. Records one named result of the game's report.
    kServiceReport = 1,
    // a0: overlay number (0 "ZID_00.IRU", 1 "OVL_01.BIN", 2 "OVL_02.BIN"), a1: guest address (the overlay area),
    // a2: most bytes to read. Reads the file's bytes there; v0: bytes read, 0 on failure.
    kServiceLoadOverlay = 2,
    // a0: VU1 microprogram number, a1: guest address of a 16-byte aligned buffer, a2: its length in quadwords.
    // Runs the microprogram over the buffer, which holds its output afterwards; v0: 0, or non-zero when the
    // program is unknown.
    kServiceVu1Run = 3,
    // a0: guest address of a request block for the sound module, a1: its size in bytes; v0: the module's reply.
    kServiceSound = 4,
};

// Where overlays are loaded; every overlay's code is translated for this address.
constexpr uint32_t kOverlayAddress = 0x00200000u;

// ---- registered translations ---------------------------------------------------------------------------------

struct FunctionEntry {
    uint32_t address;
    Function function;
    const char* name;
};

// One profile's translated code: its functions in ascending address order, and the span they cover with the
// FNV-1a digest of its bytes as translated, so the runtime can tell which overlay RAM holds.
struct Module {
    const char* name;  // "main", "ovl00", "ovl01", "ovl02"
    uint32_t address;
    uint32_t size;
    uint64_t digest;
    const FunctionEntry* functions;
    size_t count;
};

inline std::vector<const Module*>& modules() {
    static std::vector<const Module*> all;
    return all;
}

// Each profile's module file holds one of these: it adds the module at start-up.
struct ModuleRegistrar {
    explicit ModuleRegistrar(const Module& module) { modules().push_back(&module); }
};

inline uint64_t codeDigest(const uint8_t* bytes, size_t size) {
    uint64_t digest = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i) digest = (digest ^ bytes[i]) * 0x100000001b3ull;
    return digest;
}

// True when RAM holds the module's code exactly as it was translated.
inline bool moduleMatches(const Module& module, const uint8_t* ram) {
    if (module.address > kRamSize || module.size > kRamSize - module.address) return false;
    return codeDigest(ram + module.address, module.size) == module.digest;
}

// The function of the module that starts exactly at address, or null.
inline Function findFunction(const Module& module, uint32_t address) {
    size_t low = 0, high = module.count;
    while (low < high) {
        const size_t middle = (low + high) / 2;
        if (module.functions[middle].address < address)
            low = middle + 1;
        else
            high = middle;
    }
    return low < module.count && module.functions[low].address == address ? module.functions[low].function : nullptr;
}

}  // namespace ee
