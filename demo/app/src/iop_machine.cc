/*
 * Runs IOP module code for the game. `load` places a disc module at its slot's address and links
 * it to a registered lifted module when RAM holds that module's translated text. `call` fills the
 * register frame with marked values, points $ra at `kReturnAddress` and hands over to `runUntil`.
 * `runUntil` alternates between lifted native runs, which `nativeAt` picks and caches in
 * `verified` and `mismatched`, and single interpreter steps. The frame's hooks reach back through
 * `frame.host` for hardware loads and stores and for import stubs, which `completeImport` answers
 * from `imports`.
 */
#include "iop_machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "plx/iop/module_loader.h"

namespace verdax::game {

namespace {

using plx::iop::IopNativeFrame;
using plx::iop::detail::IopMemory;

// A call ends when the function returns here: low RAM that no module occupies.
constexpr uint32_t kReturnAddress = 0x00001000u;
// The calls' stack: above the heap, below the end of RAM.
constexpr uint32_t kStackTop = 0x001FFF00u;
// Each register gets its pattern XORed with its own number, so a value copied into the wrong
// register still shows; for example, $s0 (16) starts as 0x5AFE0010.
constexpr uint32_t kCallerSaved = 0xCA110000u, kCalleeSaved = 0x5AFE0000u;
// `call` fills these with `kCalleeSaved`, then checks them, together with $gp and $sp, once the
// function returns.
constexpr int kKept[] = {16, 17, 18, 19, 20, 21, 22, 23, 30};  // $s0-$s7, $fp

// `host` is the `IopMachine` the constructor stored in `frame.host`.
IopMachine& machineOf(void* host) { return *static_cast<IopMachine*>(host); }

// Sizes 1 and 2 read a byte or a halfword, and any other size reads a word; the last argument is
// not used.
uint32_t hwRead(void* host, uint32_t address, uint32_t size, uint32_t) {
    IopMemory& memory = machineOf(host).memory;
    return size == 1 ? memory.read8(address) : size == 2 ? memory.read16(address) : memory.read32(address);
}

void hwWrite(void* host, uint32_t address, uint32_t size, uint32_t value, uint32_t) {
    IopMemory& memory = machineOf(host).memory;
    if (size == 1)
        memory.write8(address, static_cast<uint8_t>(value));
    else if (size == 2)
        memory.write16(address, static_cast<uint16_t>(value));
    else
        memory.write32(address, value);
}

// A pc that is not an import stub returns false and leaves the frame unchanged.
bool importCall(void* host, IopNativeFrame& frame, uint32_t) {
    IopMachine& machine = machineOf(host);
    const int32_t number = importStubAt(machine.memory, frame.pc);
    if (number < 0) return false;
    completeImport(machine, static_cast<uint32_t>(number));
    return true;
}

// Linear search over every native table; the first module with that name wins, and null means none
// is registered.
const plx::iop::IopNativeModule* registeredModule(const char* name) {
    for (const plx::iop::IopNativeTable& table : plx::iop::iopNativeTables())
        for (size_t i = 0; i < table.count; ++i)
            if (std::strcmp(table.modules[i].name, name) == 0) return &table.modules[i];
    return nullptr;
}

// True when RAM holds the module's text as it was translated. The module's address may carry segment bits.
bool textIntact(const IopMemory& memory, const plx::iop::IopNativeModule& module) {
    // Masking drops the three segment bits, so 0x80010000 becomes 0x00010000.
    const uint32_t physical = module.address & 0x1FFFFFFFu;
    // The size is compared against the room left after `physical`, so that `physical + size` can
    // never overflow.
    if (physical > IopMemory::kRamSize || module.size > IopMemory::kRamSize - physical) return false;
    return plx::iop::iopNativeDigest(memory.ram.data() + physical, module.size) == module.digest;
}

}  // namespace

// A misaligned pc gives -1 before any read. For example, a next word of 0x24000005 yields import
// 5.
int32_t importStubAt(IopMemory& memory, uint32_t pc) {
    if (pc & 3u) return -1;
    if (memory.read32(pc) != 0x03E00008u) return -1;
    const uint32_t next = memory.read32(pc + 4);
    if ((next >> 16) != 0x2400u) return -1;
    return static_cast<int32_t>(next & 0xFFFFu);
}

// The pending load from the instruction before the stub lands first, as it would on the stub's
// first instruction. Branch state is cleared because the stub's delay slot only writes $zero.
void completeImport(IopMachine& machine, uint32_t number) {
    IopNativeFrame& f = machine.frame;
    if (f.pendingLoad && f.pendingLoadReg != 0) f.gpr[f.pendingLoadReg] = f.pendingLoadValue;
    f.pendingLoad = false;
    const uint32_t arguments[4] = {f.gpr[4], f.gpr[5], f.gpr[6], f.gpr[7]};
    f.gpr[2] = machine.imports.answer(number, arguments);
    f.pc = f.gpr[31];
    f.branchPending = false;
    f.branchTarget = 0;
    ++machine.counters.imports;
}

// Only the growth of `interpretedAccesses` counts; for example, 2 gives "handed 2 loads or stores
// to the interpreter".
bool noAccessHandedOver(const IopCounters& before, const IopCounters& now, std::string& error) {
    const uint64_t handed = now.interpretedAccesses - before.interpretedAccesses;
    if (handed == 0) return true;
    error = "its lifted code handed " + std::to_string(handed) + " load" + (handed == 1 ? "" : "s") +
            " or store" + (handed == 1 ? "" : "s") + " to the interpreter";
    return false;
}

// The frame holds raw pointers into `memory` and `this`, so a copy of the machine would still run
// against the original's memory and hooks.
IopMachine::IopMachine(IopImports& imports) : imports(imports) {
    frame.ram = memory.ram.data();
    frame.owned = memory.owned.data();
    frame.codeWords = memory.nativeCode.data();
    frame.host = this;
    frame.hwRead = hwRead;
    frame.hwWrite = hwWrite;
    frame.importCall = importCall;
    cop0[12] = 0x00000401u;  // Status: interrupts enabled
}

bool IopMachine::load(int index, const std::vector<uint8_t>& file, std::string& error) {
    const IopModuleSlot& slot = iopModuleSlot(index);
    const auto loaded = plx::iop::detail::IopModuleLoader::load(file, memory, slot.loadAddress);
    // The module must land exactly at its slot's address and be relocated; any other result is an
    // error.
    if (loaded.status != plx::iop::detail::LoadStatus::Loaded || loaded.base != slot.loadAddress || !loaded.relocated) {
        error = std::string(slot.file) + " did not load at its address";
        return false;
    }
    IopLoadedModule module;
    module.slot = &slot;
    module.base = loaded.base;
    module.size = loaded.size;
    module.entry = loaded.entry;
    module.gp = loaded.gp;
    // Loading wrote new bytes into RAM, so earlier verifications no longer hold.
    forgetCode();
    const plx::iop::IopNativeModule* native = registeredModule(slot.name);
    // The subtraction is unsigned, so an address below `base` wraps to a large value and fails the
    // size test. `nativeAt` must also return this very module, which confirms its text is intact.
    if (native && (native->address & 0x1FFFFFFFu) - loaded.base < loaded.size && nativeAt(native->address) == native)
        module.native = native;
    modules.push_back(module);
    return true;
}

void IopMachine::forgetCode() {
    // Unmarks each verified range so that stores into it stop flagging code writes, then empties
    // both lists so the next lookup hashes again.
    for (const plx::iop::IopNativeModule* m : verified) memory.markNativeCode(m->address & 0x1FFFFFFFu, m->size, false);
    verified.clear();
    mismatched.clear();
    frame.codeWritten = memory.codeWritten = false;
}

// The registered module whose text holds pc and is in RAM as it was translated. Modules are checked once and
// again only after a store reached a word of their code.
const plx::iop::IopNativeModule* IopMachine::nativeAt(uint32_t pc) {
    // Either flag means a store reached marked code, so every cached verdict is dropped first.
    if (frame.codeWritten || memory.codeWritten) forgetCode();
    for (const plx::iop::IopNativeModule* module : verified)
        if (pc - module->address < module->size) return module;
    for (const plx::iop::IopNativeTable& table : plx::iop::iopNativeTables())
        for (size_t i = 0; i < table.count; ++i) {
            const plx::iop::IopNativeModule* module = &table.modules[i];
            // A module already found mismatched is not hashed again until `forgetCode` clears the
            // list.
            if (pc - module->address >= module->size ||
                std::find(mismatched.begin(), mismatched.end(), module) != mismatched.end())
                continue;
            if (!textIntact(memory, *module)) {
                mismatched.push_back(module);
                continue;
            }
            verified.push_back(module);
            // Marking comes after verification, so later stores into this text set `codeWritten`.
            memory.markNativeCode(module->address & 0x1FFFFFFFu, module->size, true);
            return module;
        }
    return nullptr;
}

bool IopMachine::call(uint32_t address, const uint32_t arguments[4], uint32_t gp, uint32_t& result,
                      std::string& error) {
    IopNativeFrame& f = frame;
    // Registers the function must not rely on hold a pattern rather than 0, so that a result it fails to write
    // does not pass for one it wrote as 0; those it must keep hold their own pattern.
    for (uint32_t r = 1; r < 32; ++r) f.gpr[r] = kCallerSaved ^ r;
    for (int r : kKept) f.gpr[r] = kCalleeSaved ^ static_cast<uint32_t>(r);
    // 16 bytes are the four arguments, which go to $a0-$a3.
    std::memcpy(f.gpr + 4, arguments, 16);
    f.gpr[28] = gp;
    f.gpr[29] = kStackTop;
    f.gpr[31] = kReturnAddress;
    f.hi = kCallerSaved ^ 32u;
    f.lo = kCallerSaved ^ 33u;
    f.pc = address;
    f.pendingLoad = f.branchPending = false;
    f.pendingLoadReg = f.pendingLoadValue = f.branchTarget = 0;
    // The return to `kReturnAddress` ends the run; $v0 is read only after every kept register
    // checks out.
    if (!runUntil(kReturnAddress, error)) return false;
    // A C function gives back the registers its caller keeps: $s0-$s7, $gp, $sp and $fp.
    for (int r : {16, 17, 18, 19, 20, 21, 22, 23, 28, 29, 30}) {
        // $gp must match the value passed in, $sp must be back at `kStackTop`, and the other kept
        // registers must still hold their patterns.
        const uint32_t kept = r == 28 ? gp : r == 29 ? kStackTop : kCalleeSaved ^ static_cast<uint32_t>(r);
        if (f.gpr[r] != kept) {
            char text[96];
            std::snprintf(text, sizeof text, "the IOP function at 0x%08x returned with register %d changed", address,
                          r);
            error = text;
            return false;
        }
    }
    result = f.gpr[2];
    return true;
}

bool IopMachine::runUntil(uint32_t end, std::string& error) {
    IopNativeFrame& f = frame;
    uint64_t steps = 0;
    // The loop waits for no branch to be pending, so the delay slot of the returning jump still
    // runs.
    while (f.pc != end || f.branchPending) {
        // The limit is checked only before each step, so one native run can carry `steps` past it
        // by up to its budget.
        if (steps > instructionLimit) {
            error = "IOP code ran for more than " + std::to_string(instructionLimit) + " instructions";
            return false;
        }
        // Lifted code is entered only where no delay slot is pending.
        if (!f.branchPending) {
            if (const plx::iop::IopNativeModule* module = nativeAt(f.pc)) {
                // Budgets rotate, and `nextBudget` persists across calls; for example, {3, 5}
                // gives 3, 5, 3 and so on. An empty list gives 1.
                f.budget = budgets.empty() ? 1u : budgets[nextBudget++ % budgets.size()];
                f.executed = 0;
                f.ended = false;
                const uint32_t done = module->run(f);
                counters.native += done;
                ++counters.nativeRuns;
                steps += done;
                // A run that completed nothing falls through to one interpreted instruction, so
                // the loop always makes progress.
                if (done) continue;
            }
        }
        if (!interpretOne(*this, error)) return false;
        ++counters.interpreted;
        ++steps;
    }
    // The last load lands, as it would with the next instruction.
    if (f.pendingLoad && f.pendingLoadReg != 0) f.gpr[f.pendingLoadReg] = f.pendingLoadValue;
    f.pendingLoad = false;
    return true;
}

}  // namespace verdax::game
