/*
 * Runs guest MIPS code twice from the same Launch so the results can be compared: once natively
 * through the translated functions, and once in the Unicorn emulator. Each run starts with
 * prepare, which builds a fresh, zero-filled RAM. On each side a Services object answers the
 * guest's syscalls, writes overlays into that RAM, and records reports, calls and a function-entry
 * trace into the GameRun. On the native side the ee runtime hooks reach a NativeMachine through
 * ctx.host and turn failures into GuestFault exceptions. On the Unicorn side, code and interrupt
 * hooks record the same entry tuples and pass syscalls to the same handle method.
 */
#include "tests/recomp/game_machine.h"

#include <unicorn/unicorn.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>

#include "tests/recomp/function_trace.h"

namespace verdax::demo::test {

namespace {

// Masking drops the segment bits of an address, so 0x80001000 and 0xA0001000 both reach RAM offset
// 0x00001000.
constexpr uint32_t kPhysical = 0x1FFFFFFFu;
// Indexed by the overlay number that service 2 receives, 0 to 2.
const char* const kOverlayFiles[] = {"ZID_00.IRU", "OVL_01.BIN", "OVL_02.BIN"};

// Reads little-endian whatever the host's byte order.
uint32_t read32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Carries the guest pc where it is known; it is 0 when a service or hardware access raised the
// fault.
struct GuestFault : std::runtime_error {
    GuestFault(uint32_t pc, const std::string& what) : std::runtime_error(what), pc(pc) {}
    uint32_t pc;
};

// Compares size against the room left instead of adding, so p + size cannot wrap: at p = kRamSize
// - 4, size 4 passes and size 5 fails.
bool inRam(uint32_t address, uint32_t size) {
    const uint32_t p = address & kPhysical;
    return p < kRamSize && size <= kRamSize - p;
}

}  // namespace

// A file that cannot be opened yields an empty vector.
std::vector<uint8_t> codePart(const std::string& file) {
    std::ifstream in(std::string(VERDAX_SOURCE_DIR) + "/demo/game/bin/" + file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t vu1Stand(uint32_t program, uint8_t* buffer, uint32_t qwords) {
    // Only programs 0 to 3 exist; any other number answers 1 and leaves the buffer untouched.
    if (program > 3) return 1;
    // Each word from index 4 on, past the first quadword, is rotated left by 3 + program bits (the
    // two shifts add to 32) and then mixed with its index. For program 0, 0x80000001 rotates to
    // 0x0000000C before the mix.
    for (uint32_t i = 4; i < qwords * 4; ++i) {
        uint32_t word = read32(buffer + 4 * i);
        word = ((word << (3 + program)) | (word >> (29 - program))) ^ (0x9E3779B9u * (i + 1));
        std::memcpy(buffer + 4 * i, &word, 4);
    }
    const uint32_t done = 0xC0DE0000u | program;
    // The marker goes into byte 12, the last word of the first quadword.
    std::memcpy(buffer + 12, &done, 4);
    return 0;
}

uint32_t soundStand(const uint8_t* request, uint32_t size) {
    uint32_t hash = 0x811C9DC5u;
    for (uint32_t i = 0; i < size; ++i) hash = (hash ^ request[i]) * 0x01000193u;
    return hash;
}

// The caller supplies the service number and the first four guest arguments. Every handled call,
// including a rejected one that answers 0, is recorded; an unknown service throws before anything
// is recorded.
uint32_t Services::handle(uint32_t service, const uint32_t a[4]) {
    uint32_t answer = 0;
    switch (service) {
    case 1: {  // report
        std::string name;
        // Reads a NUL-terminated name of at most 64 characters and stops early at the end of RAM.
        for (uint32_t p = a[0]; inRam(p, 1) && ram[p & kPhysical] && name.size() < 64; ++p)
            name += char(ram[p & kPhysical]);
        run.reports.push_back({name, a[1]});
        break;
    }
    case 2: {  // load overlay
        if (a[0] >= 3) break;
        const std::vector<uint8_t> bytes = codePart(kOverlayFiles[a[0]]);
        // At most a[2] bytes are copied: a 0x3000-byte file with a[2] = 0x1000 loads 0x1000 bytes
        // and answers 0x1000.
        const uint32_t size = std::min<uint32_t>(static_cast<uint32_t>(bytes.size()), a[2]);
        if (!inRam(a[1], size)) break;
        std::memcpy(ram.data() + (a[1] & kPhysical), bytes.data(), size);
        // The overlay number changes only after the bytes are in RAM, and ee::call and onCode look
        // up entries by this number.
        overlay = static_cast<int>(a[0]);
        answer = size;
        break;
    }
    case 3:  // VU1 program
        // a[2] counts 16-byte quadwords; a buffer outside RAM answers 2.
        answer = inRam(a[1], a[2] * 16) ? vu1Stand(a[0], ram.data() + (a[1] & kPhysical), a[2]) : 2;
        break;
    case 4:  // sound request
        answer = inRam(a[0], a[1]) ? soundStand(ram.data() + (a[0] & kPhysical), a[1]) : 0;
        break;
    default: throw GuestFault(0, "unknown service " + std::to_string(service));
    }
    ServiceCall call{service, {a[0], a[1], a[2], a[3]}, answer};
    run.calls.push_back(call);
    return answer;
}

bool gameLaunch(Launch& launch, std::string& error) {
    const std::vector<uint8_t> file = codePart("SLES_000.01");
    // Requires 0x54 bytes (a 52-byte ELF32 header plus one 32-byte program header), the ELF magic
    // with 32-bit class, little-endian data and version 1, and exactly one program header in
    // e_phnum at byte 44.
    if (file.size() < 0x54 ||
        std::memcmp(file.data(),
                    "\x7f"
                    "ELF\x01\x01\x01",
                    7) != 0 ||
        read16(&file[44]) != 1) {
        error = "SLES_000.01 is not the one-segment ELF file the game is built as";
        return false;
    }
    // e_phoff at byte 28 gives the position of the program header.
    const uint8_t* header = file.data() + read32(&file[28]);
    // These are p_offset, p_vaddr, p_filesz and p_memsz.
    const uint32_t offset = read32(header + 4), address = read32(header + 8), size = read32(header + 16),
                   memory = read32(header + 20);
    // The sum is widened to 64 bits so a large offset cannot wrap past the check. Only p_filesz
    // bytes are copied; the rest of p_memsz stays zero because prepare zero-fills RAM.
    if (offset + uint64_t{size} > file.size() || !inRam(address, memory) || memory < size) {
        error = "SLES_000.01's program header does not fit";
        return false;
    }
    launch = Launch{};
    launch.images.push_back({address, std::vector<uint8_t>(file.begin() + offset, file.begin() + offset + size)});
    // e_entry sits at byte 24.
    launch.entry = read32(&file[24]);
    launch.watched = {"main", "ovl00", "ovl01", "ovl02"};
    return true;
}

namespace {

bool prepare(const Launch& launch, GameRun& run, std::string& error) {
    // Clears everything a previous run left behind. Images are copied in order, so where two
    // overlap the later one wins.
    run = GameRun{};
    run.ram.assign(kRamSize, 0);
    for (const Launch::Image& image : launch.images) {
        if (!inRam(image.address, static_cast<uint32_t>(image.bytes.size()))) {
            error = "an image does not fit in RAM";
            return false;
        }
        std::memcpy(run.ram.data() + image.address, image.bytes.data(), image.bytes.size());
    }
    return true;
}

}  // namespace

// ---- the native run: the runtime's side of the translated code ----------------------------------------------------

namespace {

// Native state reached through ctx.host; it lives on runNative's stack for the length of one run.
struct NativeMachine {
    Services services;
    const ee::Module* main = nullptr;
    const ee::Module* overlay = nullptr;  // the module RAM holds now; found again after every overlay load
    int overlayFound = -2;                // the overlay number the search above was made for (-2: none yet)
};

const ee::Module* registered(const char* name) {
    for (const ee::Module* module : ee::modules())
        if (std::strcmp(module->name, name) == 0) return module;
    return nullptr;
}

NativeMachine& machine(ee::Context& ctx) { return *static_cast<NativeMachine*>(ctx.host); }

}  // namespace

// Called on entry to each translated function through EE_FUNCTION_ENTRY. It records the same tuple
// onCode records (overlay, address, $a0-$a3, sp, ra), so the two traces compare element by
// element.
void functionEntered(ee::Context& ctx, uint32_t address) {
    NativeMachine& m = machine(ctx);
    const uint32_t* r = ctx.gpr;
    m.services.run.trace.push_back({m.services.overlay, address, {r[4], r[5], r[6], r[7], r[29], r[31]}});
}

// Returns false only when the machine cannot be set up. A guest fault still returns true, with the
// fault fields set and the registers copied as they stood when the fault was thrown.
bool runNative(const Launch& launch, GameRun& run, std::string& error) {
    if (!prepare(launch, run, error)) return false;
    // Services works on this run's RAM and record, so every service effect lands in the returned
    // GameRun.
    NativeMachine m{Services{run.ram, run}};
    m.main = registered("main");
    if (!m.main) {
        error = "the main profile is not registered";
        return false;
    }
    ee::Context ctx;
    ctx.ram = run.ram.data();
    ctx.host = &m;
    std::memcpy(ctx.gpr + 4, launch.arguments, sizeof launch.arguments);
    ctx.gpr[29] = kStackTop;
    // Both runs start with sp and ra set the same way, and kReturnAddress is where runUnicorn
    // stops.
    ctx.gpr[31] = kReturnAddress;
    try {
        ee::call(ctx, launch.entry);
    } catch (const GuestFault& fault) {
        run.faulted = true;
        run.faultPc = fault.pc;
        run.faultText = fault.what();
    }
    std::memcpy(run.gpr, ctx.gpr, sizeof run.gpr);
    run.hi = ctx.hi;
    run.lo = ctx.lo;
    return true;
}

}  // namespace verdax::demo::test

namespace ee {

using verdax::demo::test::GuestFault;
using verdax::demo::test::hex;
using verdax::demo::test::machine;
using verdax::demo::test::NativeMachine;

void call(Context& ctx, uint32_t address) {
    NativeMachine& m = machine(ctx);
    const Module* module = nullptr;
    // Unsigned subtraction checks both bounds at once: with base 0x00100000 and size 0x1000, the
    // address 0x000FFFFC gives 0xFFFFFFFC and fails.
    if (address - m.main->address < m.main->size) {
        module = m.main;
    } else {
        // The module matching RAM is searched for again only when the loaded overlay number has
        // changed; if several match, the last one found wins.
        if (m.overlayFound != m.services.overlay) {
            m.overlay = nullptr;
            for (const Module* candidate : modules())
                if (candidate != m.main && moduleMatches(*candidate, ctx.ram)) m.overlay = candidate;
            m.overlayFound = m.services.overlay;
        }
        if (m.overlay && address - m.overlay->address < m.overlay->size) module = m.overlay;
    }
    const Function function = module ? findFunction(*module, address) : nullptr;
    // The target address becomes the fault's pc, so a jump into untranslated code is reported
    // where it landed.
    if (!function) throw GuestFault(address, "no translated function starts at " + hex(address));
    function(ctx);
}

void syscall(Context& ctx, uint32_t) {
    NativeMachine& m = machine(ctx);
    const uint32_t arguments[4] = {ctx.gpr[4], ctx.gpr[5], ctx.gpr[6], ctx.gpr[7]};
    // The service number is read from $v1 and the answer goes into $v0, as onInterrupt does in
    // Unicorn.
    ctx.gpr[2] = m.services.handle(ctx.gpr[3], arguments);
}

// Any hardware access ends the native run; its pc is 0.
uint32_t hwRead(Context&, uint32_t address, uint32_t) { throw GuestFault(0, "hardware read at " + hex(address)); }

void hwWrite(Context&, uint32_t address, uint32_t, uint32_t) {
    throw GuestFault(0, "hardware write at " + hex(address));
}

// An exception raised by translated code carries the instruction's pc, which the tests compare
// with Unicorn's last executed address.
void fault(Context&, uint32_t pc) { throw GuestFault(pc, "exception at " + hex(pc)); }

}  // namespace ee

// ---- the same code in Unicorn -------------------------------------------------------------------------------------

namespace verdax::demo::test {

namespace {

const int kGprIds[32] = {UC_MIPS_REG_0,  UC_MIPS_REG_1,  UC_MIPS_REG_2,  UC_MIPS_REG_3,  UC_MIPS_REG_4,  UC_MIPS_REG_5,
                         UC_MIPS_REG_6,  UC_MIPS_REG_7,  UC_MIPS_REG_8,  UC_MIPS_REG_9,  UC_MIPS_REG_10, UC_MIPS_REG_11,
                         UC_MIPS_REG_12, UC_MIPS_REG_13, UC_MIPS_REG_14, UC_MIPS_REG_15, UC_MIPS_REG_16, UC_MIPS_REG_17,
                         UC_MIPS_REG_18, UC_MIPS_REG_19, UC_MIPS_REG_20, UC_MIPS_REG_21, UC_MIPS_REG_22, UC_MIPS_REG_23,
                         UC_MIPS_REG_24, UC_MIPS_REG_25, UC_MIPS_REG_26, UC_MIPS_REG_27, UC_MIPS_REG_28, UC_MIPS_REG_29,
                         UC_MIPS_REG_30, UC_MIPS_REG_31};

// count and last change on every instruction. trapped marks an exception other than SYSCALL, and
// problem holds the message of a service that threw; either one stops the emulation.
struct UnicornWatch {
    Services* services = nullptr;
    // Entry addresses of the watched modules' functions, as their maps (the translated modules' tables) list them:
    // those of every module but an overlay, and those of each overlay while it is loaded.
    std::set<uint32_t> entries;
    std::map<int, std::set<uint32_t>> overlayEntries;
    uint64_t count = 0;
    uint32_t last = 0;
    bool trapped = false;
    std::string problem;
};

uint32_t reg(uc_engine* uc, int r) {
    uint32_t value = 0;
    uc_reg_read(uc, kGprIds[r], &value);
    return value;
}

// Runs before each instruction. An address counts as a function entry only if it is in entries or
// in the set of the overlay loaded now, so one overlay's entries are ignored while another
// occupies RAM.
void onCode(uc_engine* uc, uint64_t address, uint32_t, void* user) {
    auto* watch = static_cast<UnicornWatch*>(user);
    ++watch->count;
    watch->last = static_cast<uint32_t>(address);
    const uint32_t a = static_cast<uint32_t>(address);
    const int overlay = watch->services->overlay;
    bool entry = watch->entries.count(a) > 0;
    // Checking count first keeps operator[] from adding an empty set for an unwatched overlay.
    if (!entry && watch->overlayEntries.count(overlay)) entry = watch->overlayEntries[overlay].count(a) > 0;
    if (entry)
        watch->services->run.trace.push_back(
            {overlay, a, {reg(uc, 4), reg(uc, 5), reg(uc, 6), reg(uc, 7), reg(uc, 29), reg(uc, 31)}});
}

void onInterrupt(uc_engine* uc, uint32_t number, void* user) {
    auto* watch = static_cast<UnicornWatch*>(user);
    if (number != 17) {  // anything but SYSCALL: an exception the game does not expect
        watch->trapped = true;
        uc_emu_stop(uc);
        return;
    }
    const uint32_t arguments[4] = {reg(uc, 4), reg(uc, 5), reg(uc, 6), reg(uc, 7)};
    try {
        // A service that throws, such as an unknown number, stops the run and leaves its message
        // in problem, which runUnicorn reports as an error.
        const uint32_t service = reg(uc, 3);
        const uint32_t answer = watch->services->handle(service, arguments);
        uc_reg_write(uc, UC_MIPS_REG_2, &answer);
        // The overlay's bytes went into RAM behind Unicorn's back: forget the code it translated from there.
        if (service == 2 && answer) uc_ctl_remove_cache(uc, arguments[1], uint64_t{arguments[1]} + answer);
    } catch (const std::exception& failure) {
        watch->problem = failure.what();
        uc_emu_stop(uc);
    }
}

// An unregistered name gives an empty set.
std::set<uint32_t> entriesOf(const std::string& name) {
    std::set<uint32_t> entries;
    if (const ee::Module* module = registered(name.c_str()))
        for (size_t i = 0; i < module->count; ++i) entries.insert(module->functions[i].address);
    return entries;
}

}  // namespace

bool runUnicorn(const Launch& launch, GameRun& run, std::string& error) {
    if (!prepare(launch, run, error)) return false;
    Services services{run.ram, run};
    UnicornWatch watch;
    watch.services = &services;
    for (const std::string& name : launch.watched) {
        // ovl0N names are keyed by their last digit, so ovl02 fills overlay 2's set; any other
        // name joins the always-watched set.
        const bool overlay = name.size() == 5 && name.compare(0, 4, "ovl0") == 0;
        if (overlay)
            watch.overlayEntries[name[4] - '0'] = entriesOf(name);
        else
            for (uint32_t address : entriesOf(name)) watch.entries.insert(address);
    }

    uc_engine* uc = nullptr;
    if (uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN), &uc) != UC_ERR_OK) {
        error = "unicorn: cannot open a MIPS32 engine";
        return false;
    }
    uc_hook code, interrupt;
    const uint32_t sp = kStackTop, ra = kReturnAddress;
    // Unicorn maps run.ram itself, so guest writes, service writes and overlay loads all land in
    // the buffer the test compares. A hook range of 1 to 0 covers every address.
    const bool ok = uc_mem_map_ptr(uc, 0, kRamSize, UC_PROT_ALL, run.ram.data()) == UC_ERR_OK &&
        uc_hook_add(uc, &code, UC_HOOK_CODE, reinterpret_cast<void*>(onCode), &watch, 1, 0) == UC_ERR_OK &&
        uc_hook_add(uc, &interrupt, UC_HOOK_INTR, reinterpret_cast<void*>(onInterrupt), &watch, 1, 0) == UC_ERR_OK &&
        uc_reg_write(uc, UC_MIPS_REG_29, &sp) == UC_ERR_OK && uc_reg_write(uc, UC_MIPS_REG_31, &ra) == UC_ERR_OK &&
        uc_reg_write(uc, UC_MIPS_REG_4, &launch.arguments[0]) == UC_ERR_OK &&
        uc_reg_write(uc, UC_MIPS_REG_5, &launch.arguments[1]) == UC_ERR_OK &&
        uc_reg_write(uc, UC_MIPS_REG_6, &launch.arguments[2]) == UC_ERR_OK &&
        uc_reg_write(uc, UC_MIPS_REG_7, &launch.arguments[3]) == UC_ERR_OK;
    if (!ok) {
        uc_close(uc);
        error = "unicorn: cannot set up the machine";
        return false;
    }
    const uint64_t limit = 400'000'000;
    // Runs until the pc reaches kReturnAddress or the instruction limit is used up.
    const uc_err result = uc_emu_start(uc, launch.entry, kReturnAddress, 0, limit);
    // A failed start or a service that threw counts as an error rather than a guest fault, and
    // last gives the place where the run stopped.
    if (result != UC_ERR_OK || !watch.problem.empty()) {
        error = "unicorn: " + (watch.problem.empty() ? std::string(uc_strerror(result)) : watch.problem) + " near " +
            hex(watch.last);
        uc_close(uc);
        return false;
    }
    // With no trap, using up the whole limit means the code never returned.
    if (!watch.trapped && watch.count >= limit) {
        error = "unicorn: no end after " + std::to_string(limit) + " instructions";
        uc_close(uc);
        return false;
    }
    for (int r = 0; r < 32; ++r) run.gpr[r] = reg(uc, r);
    uc_reg_read(uc, UC_MIPS_REG_HI, &run.hi);
    uc_reg_read(uc, UC_MIPS_REG_LO, &run.lo);
    run.instructions = watch.count;
    if (watch.trapped) {
        run.faulted = true;
        // last is the instruction that raised the exception.
        run.faultPc = watch.last;
        run.faultText = "exception at " + hex(watch.last);
    }
    uc_close(uc);
    return true;
}

}  // namespace verdax::demo::test
