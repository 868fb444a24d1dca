#pragma once

// The IOP side of the demo runtime: IOP memory with its SPU2, the disc's IRX modules loaded where they sit on
// the console, and calls into their code. Code of a registered module runs as the lifted module's native
// function; what the native code leaves (coprocessor 0, system calls, a branch whose delay slot needs the
// interpreter) runs on the interpreter, one instruction at a time, and import stubs go to the runtime.

#include <cstdint>
#include <string>
#include <vector>

#include "game_services.h"
#include "plx/iop/iop_memory.h"
#include "plx/iop/iop_native.h"

namespace verdax::game {

struct IopLoadedModule {
    const IopModuleSlot* slot = nullptr;
    uint32_t base = 0, size = 0, entry = 0, gp = 0;
    const plx::iop::IopNativeModule* native = nullptr;  // null: its code runs on the interpreter
    uint32_t startResult = 0;
};

struct IopCounters {
    uint64_t native = 0;       // instructions the lifted code completed
    uint64_t interpreted = 0;  // instructions the interpreter completed
    // Loads and stores among them. Lifted code hands one over only when it cannot make the access itself
    // (misaligned, or outside the memory it handles), so with the normal budget the game's modules hand over none.
    uint64_t interpretedAccesses = 0;
    uint64_t nativeRuns = 0;
    uint64_t imports = 0;
    uint64_t syscalls = 0;
};

struct IopMachine {
    explicit IopMachine(IopImports& imports);

    // Loads the module of slot `index` from the file's bytes at its address.
    bool load(int index, const std::vector<uint8_t>& file, std::string& error);
    // Calls the function at address with up to four arguments until it returns; result is its $v0.
    bool call(uint32_t address, const uint32_t arguments[4], uint32_t gp, uint32_t& result, std::string& error);
    // Runs from the frame's state until pc reaches end with no branch pending.
    bool runUntil(uint32_t end, std::string& error);
    // Forgets which code RAM holds, after code was written behind the machine's back.
    void forgetCode();

    plx::iop::detail::IopMemory memory;
    IopImports& imports;
    plx::iop::IopNativeFrame frame;
    std::vector<IopLoadedModule> modules;
    IopCounters counters;
    uint32_t cop0[32] = {};
    // Instructions one run of lifted code may complete, taken in turn; the tests make them small, so that the
    // interpreter takes over everywhere.
    std::vector<uint32_t> budgets = {1u << 16};
    uint64_t instructionLimit = 20'000'000;  // per call: a runaway loop stops here

private:
    const plx::iop::IopNativeModule* nativeAt(uint32_t pc);
    std::vector<const plx::iop::IopNativeModule*> verified;  // registered modules whose text RAM holds now
    std::vector<const plx::iop::IopNativeModule*> mismatched;
    size_t nextBudget = 0;
};

// The interpreter: runs the instruction at frame.pc with R3000A load and branch delays, as the lifted code
// would have. False with error set for an instruction the game's modules must not reach.
bool interpretOne(IopMachine& machine, std::string& error);

// The import stub at pc ("jr ra" with "addiu zero, zero, N" after it): N, or -1.
int32_t importStubAt(plx::iop::detail::IopMemory& memory, uint32_t pc);
// False with error set when loads or stores ran on the interpreter since `before`: for calls made with the
// normal budget, where such a handover means the lifted code computed an address the original does not.
bool noAccessHandedOver(const IopCounters& before, const IopCounters& now, std::string& error);
// Completes an import call at frame.pc: the pending load lands, $v0 gets the answer, pc returns to $ra.
void completeImport(IopMachine& machine, uint32_t number);

}  // namespace verdax::game
