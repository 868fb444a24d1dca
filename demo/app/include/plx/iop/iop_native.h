#pragma once

// The game runtime's side of the translated IOP modules: the frame that a module's run function works on, the
// native-code bitmap test and the registry of translated modules. Header only, so that every generated module
// file and the runtime compile against the same definitions.

#include <cstddef>
#include <cstdint>
#include <vector>

// The generated text is fixed; a load into register 0 still computes (and drops) its value, and an SLTIU with
// immediate 0 compares against 0. Neither is a fault of the module.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wunused-variable"
#pragma clang diagnostic ignored "-Wtautological-unsigned-zero-compare"
#pragma clang diagnostic ignored "-Wzero-length-array"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wunused-variable"
#pragma GCC diagnostic ignored "-Wtype-limits"
#endif

namespace plx::iop {

// IOP RAM that translated code reaches directly; accesses beyond it go to the hardware callbacks.
constexpr uint32_t kIopNativeRamSize = 0x200000u;

struct IopNativeFrame {
    // The bytes a store replaced, so a checked run can be rolled back.
    struct UndoEntry {
        uint32_t address;
        uint32_t size;
        uint8_t oldBytes[4];
        uint8_t oldOwned[4];
    };

    // R3000A state. A load's value waits in pendingLoad* until the next instruction has run; a branch
    // interrupted before its delay slot leaves branchPending with the target in branchTarget.
    uint32_t gpr[32] = {};
    uint32_t hi = 0, lo = 0, pc = 0;
    bool pendingLoad = false;
    uint32_t pendingLoadReg = 0, pendingLoadValue = 0;
    bool branchPending = false;
    uint32_t branchTarget = 0;

    // IOP memory: RAM, its ownership bytes (1 = written) and the bitmap of RAM words covered by native code.
    uint8_t* ram = nullptr;
    uint8_t* owned = nullptr;
    const uint32_t* codeWords = nullptr;
    bool codeWritten = false;

    // Optional store journal; a store that finds it full is left to the interpreter.
    UndoEntry* undo = nullptr;
    uint32_t undoCount = 0, undoCapacity = 0;

    // Instructions the run may still execute, instructions completed before the current chunk, and the flag a
    // completed hardware access or import call raises to end the run.
    uint32_t budget = 0;
    uint32_t executed = 0;
    bool ended = false;

    void* host = nullptr;
    uint32_t (*hwRead)(void* host, uint32_t address, uint32_t size, uint32_t executed) = nullptr;
    void (*hwWrite)(void* host, uint32_t address, uint32_t size, uint32_t value, uint32_t executed) = nullptr;
    bool (*importCall)(void* host, IopNativeFrame& frame, uint32_t executed) = nullptr;
};

// True when the RAM word that holds the byte at address is covered by native code: bit (i mod 32) of
// codeWords[i / 32] for word i.
inline bool iopNativeCodeWord(const uint32_t* codeWords, uint32_t address) {
    if (!codeWords || address >= kIopNativeRamSize) return false;
    const uint32_t word = address >> 2;
    return (codeWords[word >> 5] >> (word & 31u)) & 1u;
}

// One translated module: where its text sits in IOP RAM, the FNV-1a digest of that text as loaded (so the
// runtime runs it only over the very code it was made from) and its run function, which returns the number of
// instructions it completed.
struct IopNativeModule {
    const char* name;
    uint32_t address;
    uint32_t size;
    uint64_t digest;
    uint32_t (*run)(IopNativeFrame& frame);
};

struct IopNativeTable {
    const IopNativeModule* modules;
    size_t count;
};

inline std::vector<IopNativeTable>& iopNativeTables() {
    static std::vector<IopNativeTable> tables;
    return tables;
}

// The registry file's static object: adds its table at start-up.
struct IopNativeRegistrar {
    IopNativeRegistrar(const IopNativeModule* modules, size_t count) { iopNativeTables().push_back({modules, count}); }
};

// The 64-bit FNV-1a digest that IopNativeModule::digest holds.
inline uint64_t iopNativeDigest(const uint8_t* bytes, size_t size) {
    uint64_t digest = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i) digest = (digest ^ bytes[i]) * 0x100000001b3ull;
    return digest;
}

// The registered module whose text holds address and whose digest matches what RAM holds there now; null when
// none does (the interpreter runs the code then).
inline const IopNativeModule* findIopNativeModule(const uint8_t* ram, uint32_t address) {
    for (const IopNativeTable& table : iopNativeTables())
        for (size_t i = 0; i < table.count; ++i) {
            const IopNativeModule& module = table.modules[i];
            if (address - module.address >= module.size) continue;
            if (module.address > kIopNativeRamSize || module.size > kIopNativeRamSize - module.address) continue;
            if (iopNativeDigest(ram + module.address, module.size) == module.digest) return &module;
        }
    return nullptr;
}

}  // namespace plx::iop
