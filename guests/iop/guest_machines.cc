/*
 * Runs one guest program two ways and captures the end state of each for comparison. The Unicorn
 * side is used in order: openUnicorn maps the code and data pages and stores the code once,
 * loadUnicorn writes the data and registers, and runUnicorn emulates from entry to end.
 * UnicornWatch is handed to Unicorn's hooks to count instructions, record a trap and mark the
 * bytes stores wrote. The native side fills RAM, ownership bytes, a code bitmap and the frame,
 * then calls the translated run function in budgeted calls until pc reaches end. compareStates and
 * sideBySide report how two GuestStates differ.
 */
#include "guests/iop/guest_machines.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace verdax::ioplift::test {

// Shared with the hooks through their user pointer; runUnicorn resets it at the start of each run.
struct UnicornWatch {
    // Instructions whose code hook fired, including one that then trapped; runUnicorn subtracts
    // that one.
    uint64_t count = 0;
    // Address of the most recently started instruction: the trap pc and the location given in
    // error messages.
    uint32_t last = 0;
    bool trapped = false;
    uint32_t trap = 0;
    const GuestProgram* program = nullptr;
    GuestState* state = nullptr;
    // Unicorn reports a store before it checks the alignment, so the bytes count as written only once the
    // next instruction starts (or the run ends without a trap).
    std::vector<uint32_t> storing;

    // The unsigned difference wraps for an address below the region, so one comparison checks both
    // bounds: with begin 0x1000 and 16 bytes, p = 0x0FFF gives 0xFFFFFFFF, which is not below 16.
    void commit() {
        for (uint32_t p : storing)
            for (size_t r = 0; r < program->data.size(); ++r) {
                const GuestRegion& region = program->data[r];
                if (p - region.begin < region.bytes.size()) state->written[r][p - region.begin] = 1;
            }
        storing.clear();
    }
};

namespace {

constexpr uint32_t kRamSize = plx::iop::kIopNativeRamSize;
// Masks off the top three bits, folding segment addresses onto physical ones: 0x80001000 becomes
// 0x00001000.
constexpr uint32_t kPhysical = 0x1FFFFFFFu;

// Unicorn's register id for each gpr number, so loops can go from r to its id.
const int kGprIds[32] = {UC_MIPS_REG_0,  UC_MIPS_REG_1,  UC_MIPS_REG_2,  UC_MIPS_REG_3,  UC_MIPS_REG_4,  UC_MIPS_REG_5,
                         UC_MIPS_REG_6,  UC_MIPS_REG_7,  UC_MIPS_REG_8,  UC_MIPS_REG_9,  UC_MIPS_REG_10, UC_MIPS_REG_11,
                         UC_MIPS_REG_12, UC_MIPS_REG_13, UC_MIPS_REG_14, UC_MIPS_REG_15, UC_MIPS_REG_16, UC_MIPS_REG_17,
                         UC_MIPS_REG_18, UC_MIPS_REG_19, UC_MIPS_REG_20, UC_MIPS_REG_21, UC_MIPS_REG_22, UC_MIPS_REG_23,
                         UC_MIPS_REG_24, UC_MIPS_REG_25, UC_MIPS_REG_26, UC_MIPS_REG_27, UC_MIPS_REG_28, UC_MIPS_REG_29,
                         UC_MIPS_REG_30, UC_MIPS_REG_31};

// Runs before each instruction, so the previous instruction's stores are committed only once it
// finished without a trap.
void onCode(uc_engine*, uint64_t address, uint32_t, void* user) {
    auto* watch = static_cast<UnicornWatch*>(user);
    watch->commit();
    ++watch->count;
    watch->last = static_cast<uint32_t>(address);
}

// Stops at the first exception; last still holds the address of the trapping instruction, whose
// code hook has already run.
void onInterrupt(uc_engine* uc, uint32_t number, void* user) {
    auto* watch = static_cast<UnicornWatch*>(user);
    watch->trapped = true;
    watch->trap = number;
    uc_emu_stop(uc);
}

// Each byte is recorded by its physical address so that it matches the physical region begins in
// commit.
void onWrite(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t, void* user) {
    auto* watch = static_cast<UnicornWatch*>(user);
    for (int i = 0; i < size; ++i) {
        const uint32_t p = (static_cast<uint32_t>(address) + static_cast<uint32_t>(i)) & kPhysical;
        watch->storing.push_back(p);
    }
}

// At least eight zero-padded hex digits; a full 64-bit value needs 16 digits and still fits the
// buffer.
std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

// The 4 KiB pages that hold the code and the data regions, as (first, end) runs.
std::vector<std::pair<uint32_t, uint32_t>> pageRuns(const GuestProgram& program) {
    // Spans are rounded out to whole pages, for example 16 bytes at 0x1234 become (0x1000,
    // 0x2000); sorting and merging overlapping or touching spans gives runs that can each be
    // mapped once, and spans still empty after rounding are dropped.
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    const uint32_t code = program.base & kPhysical;
    spans.emplace_back(code, code + static_cast<uint32_t>(program.words.size()) * 4u);
    for (const GuestRegion& region : program.data)
        spans.emplace_back(region.begin, region.begin + static_cast<uint32_t>(region.bytes.size()));
    for (auto& [first, end] : spans) first &= ~0xFFFu, end = (end + 0xFFFu) & ~0xFFFu;
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    for (const auto& span : spans) {
        if (!runs.empty() && span.first <= runs.back().second)
            runs.back().second = std::max(runs.back().second, span.second);
        else if (span.second > span.first)
            runs.push_back(span);
    }
    return runs;
}

// The data regions are copied as buffers that the run overwrites, and each byte gets a written
// flag of 0.
void prepareState(const GuestProgram& program, GuestState& state) {
    state = GuestState{};
    state.data = program.data;
    for (const GuestRegion& region : program.data) state.written.emplace_back(region.bytes.size(), 0);
}

}  // namespace

// Defined here, where UnicornWatch is a complete type, as the header only declares it for the
// unique_ptr.
UnicornGuest::UnicornGuest() = default;

UnicornGuest::~UnicornGuest() {
    if (engine) uc_close(engine);
}

// guest.program is set even on failure. A hook range whose begin is above its end covers every
// address.
bool openUnicorn(const GuestProgram& program, UnicornGuest& guest, std::string& error, bool observe) {
    guest.program = &program;
    if (uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN), &guest.engine) !=
        UC_ERR_OK) {
        // Left null so the destructor does not close an engine that never opened.
        guest.engine = nullptr;
        error = "unicorn: cannot open a MIPS32 engine";
        return false;
    }
    uc_engine* uc = guest.engine;
    bool ok = true;
    for (const auto& [first, end] : pageRuns(program))
        ok = ok && uc_mem_map(uc, first, end - first, UC_PROT_ALL) == UC_ERR_OK;
    ok = ok && uc_mem_write(uc, program.base & kPhysical, program.words.data(), program.words.size() * 4) == UC_ERR_OK;
    if (ok && observe) {
        guest.watch = std::make_unique<UnicornWatch>();
        guest.watch->program = &program;
        void* watch = guest.watch.get();
        uc_hook code, interrupt, write;
        ok = uc_hook_add(uc, &code, UC_HOOK_CODE, reinterpret_cast<void*>(onCode), watch, 1, 0) == UC_ERR_OK &&
            uc_hook_add(uc, &interrupt, UC_HOOK_INTR, reinterpret_cast<void*>(onInterrupt), watch, 1, 0) == UC_ERR_OK &&
            uc_hook_add(uc, &write, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(onWrite), watch, 1, 0) == UC_ERR_OK;
    }
    // On failure the engine stays open; the guest's destructor closes it.
    if (!ok) error = "unicorn: cannot set up the machine";
    return ok;
}

bool loadUnicorn(UnicornGuest& guest, std::string& error) {
    // The code stays as openUnicorn stored it: writing its pages again would drop their translated blocks.
    const GuestProgram& program = *guest.program;
    uc_engine* uc = guest.engine;
    bool ok = true;
    for (const GuestRegion& region : program.data)
        ok = ok && uc_mem_write(uc, region.begin, region.bytes.data(), region.bytes.size()) == UC_ERR_OK;
    // r starts at 1 because r0 always reads zero; registers[32] and [33] are hi and lo.
    for (int r = 1; ok && r < 32; ++r) ok = uc_reg_write(uc, kGprIds[r], &program.registers[r]) == UC_ERR_OK;
    ok = ok && uc_reg_write(uc, UC_MIPS_REG_HI, &program.registers[32]) == UC_ERR_OK &&
        uc_reg_write(uc, UC_MIPS_REG_LO, &program.registers[33]) == UC_ERR_OK;
    if (!ok) error = "unicorn: cannot load the program's start";
    return ok;
}

// Without a watch, a local one absorbs the fields, and no hook ever updates it: executed stays 0,
// written is cleared and the error location reads 0.
bool runUnicorn(UnicornGuest& guest, GuestState& state, std::string& error, uint64_t maxInstructions) {
    const GuestProgram& program = *guest.program;
    uc_engine* uc = guest.engine;
    prepareState(program, state);
    UnicornWatch none;
    UnicornWatch& watch = guest.watch ? *guest.watch : none;
    watch = UnicornWatch{};
    watch.program = &program;
    watch.state = &state;
    if (!guest.watch) state.written.clear();
    const uc_err result =
        uc_emu_start(uc, program.entry ? program.entry : program.base, program.end, 0, maxInstructions);
    if (result != UC_ERR_OK) {
        error = std::string("unicorn: ") + uc_strerror(result) + " near " + hex(watch.last);
        return false;
    }
    // Unicorn returns success when the instruction count runs out, so reaching the count without a
    // trap is reported as runaway code; this works only when observed, since otherwise count stays
    // 0.
    if (guest.watch && !watch.trapped && maxInstructions != 0 && watch.count >= maxInstructions) {
        error = "unicorn: no end after " + std::to_string(maxInstructions) + " instructions";
        return false;
    }
    for (int r = 0; r < 32; ++r) uc_reg_read(uc, kGprIds[r], &state.gpr[r]);
    uc_reg_read(uc, UC_MIPS_REG_HI, &state.hi);
    uc_reg_read(uc, UC_MIPS_REG_LO, &state.lo);
    // Unicorn's own pc is not kept up to date when it stops at the end address; the code hook knows better.
    state.trapped = watch.trapped;
    // The stores of the last instruction before end have no following code hook to commit them;
    // after a trap, the trapping instruction's stores stay uncommitted.
    if (!watch.trapped) watch.commit();
    state.pc = watch.trapped ? watch.last : program.end;
    state.executed = watch.count - (watch.trapped ? 1 : 0);
    // Overwrites the copies made by prepareState with the engine's memory after the run.
    for (GuestRegion& region : state.data) uc_mem_read(uc, region.begin, region.bytes.data(), region.bytes.size());
    return true;
}

// Observation is on by default; the engine is closed when guest goes out of scope.
bool runUnicorn(const GuestProgram& program, GuestState& state, std::string& error, uint64_t maxInstructions) {
    UnicornGuest guest;
    return openUnicorn(program, guest, error) && loadUnicorn(guest, error) &&
        runUnicorn(guest, state, error, maxInstructions);
}

// Code and regions are copied at their physical addresses, so they must lie within kRamSize.
void loadNative(const GuestProgram& program, NativeGuest& guest) {
    guest.ram.assign(kRamSize, 0);
    guest.owned.assign(kRamSize, 0);
    guest.codeWords.assign(kRamSize / 4 / 32, 0);
    const uint32_t code = program.base & kPhysical;
    std::memcpy(guest.ram.data() + code, program.words.data(), program.words.size() * 4);
    for (const GuestRegion& region : program.data)
        std::memcpy(guest.ram.data() + region.begin, region.bytes.data(), region.bytes.size());
    // One bit per code word, 32 words per entry: code at 0x1000 is word 0x400, which is bit 0 of
    // entry 32.
    for (size_t i = 0; i < program.words.size(); ++i) {
        const uint32_t word = (code >> 2) + static_cast<uint32_t>(i);
        guest.codeWords[word >> 5] |= 1u << (word & 31u);
    }
    plx::iop::IopNativeFrame& frame = guest.frame;
    frame = plx::iop::IopNativeFrame{};
    std::memcpy(frame.gpr, program.registers, sizeof frame.gpr);
    frame.hi = program.registers[32];
    frame.lo = program.registers[33];
    frame.pc = program.entry ? program.entry : program.base;
    frame.ram = guest.ram.data();
    frame.owned = guest.owned.data();
    frame.codeWords = guest.codeWords.data();
}

// The run function must lower frame.budget by exactly the count it returns. Returning 0 on a
// budget of 2 or more counts as a trap and stops with the frame's pc; more than ten million calls
// fail as a runaway.
bool runNative(const GuestProgram& program, NativeRun run, NativeGuest& guest, GuestState& state, std::string& error,
               const std::vector<uint32_t>& slices) {
    prepareState(program, state);
    plx::iop::IopNativeFrame& frame = guest.frame;
    size_t slice = 0;
    uint32_t lastBudget = 0;
    for (int calls = 0; frame.pc != program.end; ++calls) {
        if (calls > 10'000'000) {
            error = "native: no end";
            return false;
        }
        // A branch needs two units; a budget of one that made no progress is raised to two.
        uint32_t budget = slices.empty() ? 1'000'000u : slices[slice++ % slices.size()];
        // For example, slices {1} stop at a branch with nothing done; the next call gets 2 and
        // runs the branch with its delay slot. A slice of 0 does nothing and raises the next
        // budget in the same way.
        if (lastBudget == 1 && budget < 2) budget = 2;
        frame.budget = budget;
        const uint32_t done = run(frame);
        state.executed += done;
        if (frame.budget != budget - done) {
            error = "native: the budget went from " + std::to_string(budget) + " to " + std::to_string(frame.budget) +
                " after " + std::to_string(done) + " instructions";
            return false;
        }
        if (done == 0) {
            if (budget >= 2) {
                state.trapped = true;
                break;
            }
            lastBudget = 1;
            continue;
        }
        lastBudget = 0;
    }
    // A load into r0 is dropped; any other pending load lands in its register.
    if (frame.pendingLoad && frame.pendingLoadReg != 0) frame.gpr[frame.pendingLoadReg] = frame.pendingLoadValue;
    frame.pendingLoad = false;
    std::memcpy(state.gpr, frame.gpr, sizeof state.gpr);
    // r0 is forced to zero whatever the frame holds.
    state.gpr[0] = 0;
    state.hi = frame.hi;
    state.lo = frame.lo;
    state.pc = frame.pc;
    for (size_t r = 0; r < state.data.size(); ++r) {
        GuestRegion& region = state.data[r];
        std::memcpy(region.bytes.data(), guest.ram.data() + region.begin, region.bytes.size());
        // The native side has no store log, so its ownership bytes serve as the written flags.
        std::memcpy(state.written[r].data(), guest.owned.data() + region.begin, region.bytes.size());
    }
    return true;
}

bool runNative(const GuestProgram& program, NativeRun run, GuestState& state, std::string& error,
               const std::vector<uint32_t>& slices) {
    // One guest per thread, cleared for each run: most of its RAM stays zero.
    thread_local NativeGuest guest;
    loadNative(program, guest);
    return runNative(program, run, guest, state, error, slices);
}

// Fields are compared first, then each region byte: a differing value, a byte expected written but
// not owned, or a byte owned whose aligned 4-byte word, for example bytes 4 to 7 for byte 6, was
// never written in expected. Only regions present in both states are compared, and only the first
// 16 byte problems are listed.
std::string compareStates(const GuestState& expected, const GuestState& actual) {
    std::string differences;
    auto field = [&](const std::string& name, uint64_t a, uint64_t b) {
        if (a != b) differences += name + ": " + hex(a) + " vs " + hex(b) + "\n";
    };
    for (int r = 0; r < 32; ++r) field("r" + std::to_string(r), expected.gpr[r], actual.gpr[r]);
    field("hi", expected.hi, actual.hi);
    field("lo", expected.lo, actual.lo);
    field("pc", expected.pc, actual.pc);
    field("executed", expected.executed, actual.executed);
    field("trapped", expected.trapped, actual.trapped);
    int shown = 0;
    for (size_t r = 0; r < expected.data.size() && r < actual.data.size(); ++r) {
        const std::vector<uint8_t>&a = expected.data[r].bytes, &b = actual.data[r].bytes;
        const std::vector<uint8_t>&aw = expected.written[r], &bw = actual.written[r];
        for (size_t i = 0; i < a.size(); ++i) {
            std::string problem;
            if (a[i] != b[i]) {
                problem = hex(a[i]) + " vs " + hex(b[i]);
            } else if (aw[i] && !bw[i]) {
                problem = "written but not marked owned";
            } else if (bw[i]) {
                const size_t word = i & ~size_t{3};
                bool any = false;
                for (size_t q = word; q < word + 4 && q < aw.size(); ++q) any = any || aw[q];
                if (!any) problem = "marked owned but its word was never written";
            }
            if (problem.empty()) continue;
            if (++shown <= 16)
                differences += "ram[" + hex(expected.data[r].begin + static_cast<uint32_t>(i)) + "]: " + problem + "\n";
        }
    }
    if (shown > 16) differences += "... " + std::to_string(shown - 16) + " more RAM bytes differ\n";
    return differences;
}

// Lists every register and flag with the differing rows marked; RAM is not shown.
std::string sideBySide(const GuestState& left, const char* leftName, const GuestState& right, const char* rightName) {
    char line[128];
    std::snprintf(line, sizeof line, "%-9s %-12s %-12s\n", "field", leftName, rightName);
    std::string text = line;
    auto row = [&](const std::string& name, uint64_t a, uint64_t b) {
        std::snprintf(line, sizeof line, "%-9s %-12s %-12s%s\n", name.c_str(), hex(a).c_str(), hex(b).c_str(),
                      a != b ? "  <<" : "");
        text += line;
    };
    for (int r = 0; r < 32; ++r) row("r" + std::to_string(r), left.gpr[r], right.gpr[r]);
    row("hi", left.hi, right.hi);
    row("lo", left.lo, right.lo);
    row("pc", left.pc, right.pc);
    row("executed", left.executed, right.executed);
    row("trapped", left.trapped, right.trapped);
    return text;
}

}  // namespace verdax::ioplift::test
