/*
 * Runs the game's translated EE code on the host. load copies the disc's one-segment ELF
 * executable into guest RAM and checks it against the translated main profile, and it must succeed
 * before run or callFunction, since current reads the main profile's module. Each call sets up a
 * context whose host pointer leads back to the machine, so the translated code's calls, syscalls
 * and function entries return to call, service and entered. Addresses inside the main executable
 * resolve to the main module, and others to whichever overlay profile matches RAM. Hardware
 * access, guest exceptions and unknown services throw GuestFault, which run and callFunction turn
 * into an error string.
 */
#include "ee_machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "game_files.h"

namespace verdax::game {

// Index 0 is the main executable, and current and functionNamed rely on that; load fails unless
// every one of the four names has a translated module.
const char* const kProfileNames[4] = {"main", "ovl00", "ovl01", "ovl02"};

namespace {

// Dropping the top three address bits lets 0x80100000 and 0x00100000 reach the same RAM byte.
constexpr uint32_t kPhysical = 0x1FFFFFFFu;
constexpr uint32_t kStackTop = 0x01FF0000u;
constexpr uint32_t kReturnAddress = 0x00080000u;  // the runtime's own code: _start returns here
// Indexed by the load-overlay service's first argument.
const char* const kOverlayFiles[3] = {"ZID_00.IRU", "OVL_01.BIN", "OVL_02.BIN"};

// An exception of the game's code, or a service it cannot have; ends the run.
struct GuestFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Reads in host byte order.
uint32_t read32(const uint8_t* p) {
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

// The size is compared with the room left rather than added to p, so the check cannot wrap: with p
// at kRamSize - 4, a size of 8 fails.
bool inRam(uint32_t address, uint32_t size) {
    const uint32_t p = address & kPhysical;
    return p < ee::kRamSize && size <= ee::kRamSize - p;
}

EeMachine& machine(ee::Context& ctx) { return *static_cast<EeMachine*>(ctx.host); }

// Needs the module's functions sorted by address for lower_bound, and gives module.count when no
// function starts exactly at the address.
size_t functionIndex(const ee::Module& module, uint32_t address) {
    const ee::FunctionEntry* begin = module.functions;
    const ee::FunctionEntry* end = module.functions + module.count;
    const ee::FunctionEntry* found =
        std::lower_bound(begin, end, address, [](const ee::FunctionEntry& e, uint32_t a) { return e.address < a; });
    return found != end && found->address == address ? static_cast<size_t>(found - begin) : module.count;
}

}  // namespace

// The number of functions entered at least once.
uint32_t ProfileTally::distinct() const {
    return static_cast<uint32_t>(std::count_if(entries.begin(), entries.end(), [](uint64_t n) { return n != 0; }));
}

EeMachine::EeMachine(std::filesystem::path discFolder, VuService& vu, SoundService& sound)
    : discFolder(std::move(discFolder)), vu(vu), sound(sound), ram(ee::kRamSize, 0) {}

bool EeMachine::load(std::string& error) {
    for (int p = 0; p < 4; ++p) {
        profiles[p] = ProfileTally{};
        for (const ee::Module* module : ee::modules())
            if (std::strcmp(module->name, kProfileNames[p]) == 0) profiles[p].module = module;
        if (!profiles[p].module) {
            error = std::string("the translation of the ") + kProfileNames[p] + " profile is not in the game";
            return false;
        }
        profiles[p].entries.assign(profiles[p].module->count, 0);
    }
    std::vector<uint8_t> file;
    const std::filesystem::path path = discFolder / "SLES_000.01";
    if (!readFile(path, file, error)) return false;
    // 52 bytes is a 32-bit ELF header; the magic, 32-bit class and little-endian bytes are
    // checked, and byte 44 is the low byte of the program header count.
    if (file.size() < 52 ||
        std::memcmp(file.data(),
                    "\x7f"
                    "ELF\x01\x01",
                    6) != 0 ||
        file[44] != 1) {
        error = path.string() + " is not the one-segment ELF file of the game";
        return false;
    }
    const uint32_t headerAt = read32(&file[28]);
    // Written as a subtraction so a huge header offset cannot wrap past the check.
    if (headerAt > file.size() || file.size() - headerAt < 32) {
        error = path.string() + ": its program header is outside the file";
        return false;
    }
    const uint8_t* header = file.data() + headerAt;
    // Offset, virtual address, file size and memory size of the single segment; memory beyond the
    // file size keeps what RAM held, zero on a fresh machine.
    const uint32_t offset = read32(header + 4), address = read32(header + 8), size = read32(header + 16),
                   memory = read32(header + 20);
    if (offset > file.size() || size > file.size() - offset || memory < size || !inRam(address, memory)) {
        error = path.string() + ": its program header does not fit";
        return false;
    }
    std::memcpy(ram.data() + (address & kPhysical), file.data() + offset, size);
    entry = read32(&file[24]);
    // Checked after the copy because the match is made against the bytes now in RAM.
    if (!ee::moduleMatches(*profiles[0].module, ram.data())) {
        error = path.string() + " is not the executable the main profile was translated from";
        return false;
    }
    return true;
}

bool EeMachine::run(int32_t& status, std::string& error) {
    ee::Context ctx;
    ctx.ram = ram.data();
    ctx.host = this;
    ctx.gpr[29] = kStackTop;
    ctx.gpr[31] = kReturnAddress;
    try {
        call(ctx, entry);
    } catch (const GuestFault& fault) {
        error = fault.what();
        return false;
    }
    // The guest's return value is read from register 2.
    status = static_cast<int32_t>(ctx.gpr[2]);
    return true;
}

bool EeMachine::callFunction(uint32_t address, const uint32_t arguments[4], uint32_t& result, std::string& error) {
    ee::Context ctx;
    ctx.ram = ram.data();
    ctx.host = this;
    // The four arguments go to registers 4 to 7.
    std::memcpy(ctx.gpr + 4, arguments, 16);
    ctx.gpr[29] = kStackTop;
    ctx.gpr[31] = kReturnAddress;
    try {
        call(ctx, address);
    } catch (const GuestFault& fault) {
        error = fault.what();
        return false;
    }
    result = ctx.gpr[2];
    return true;
}

uint32_t EeMachine::functionNamed(const char* name) const {
    const ee::Module* main = profiles[0].module;
    for (size_t i = 0; main && i < main->count; ++i)
        if (std::strcmp(main->functions[i].name, name) == 0) return main->functions[i].address;
    return 0;
}

const ee::Module* EeMachine::current(uint32_t address) {
    const ee::Module* main = profiles[0].module;
    // An address below the base wraps to a large unsigned difference, so one comparison checks
    // both bounds: with a base of 0x100000, address 0xFFFFF gives 0xFFFFFFFF and fails.
    if (address - main->address < main->size) return main;
    // RAM is rescanned only after a load-overlay service changed overlayLoaded; if several
    // profiles match, the last one wins.
    if (overlayFound != overlayLoaded) {
        overlay = nullptr;
        for (int p = 1; p < 4; ++p)
            if (ee::moduleMatches(*profiles[p].module, ram.data())) overlay = profiles[p].module;
        overlayFound = overlayLoaded;
    }
    return overlay && address - overlay->address < overlay->size ? overlay : nullptr;
}

void EeMachine::call(ee::Context& ctx, uint32_t address) {
    const ee::Module* module = current(address);
    const ee::Function function = module ? ee::findFunction(*module, address) : nullptr;
    if (!function) throw GuestFault("no translated function starts at " + hex(address));
    function(ctx);
}

// Calls landing in no module add to no tally, because every profile's module is non-null after
// load.
void EeMachine::entered(uint32_t address) {
    const ee::Module* module = current(address);
    for (ProfileTally& tally : profiles)
        if (tally.module == module) {
            const size_t index = functionIndex(*module, address);
            if (index < tally.entries.size()) ++tally.entries[index];
            ++tally.calls;
        }
}

uint32_t EeMachine::service(uint32_t number, const uint32_t a[4]) {
    switch (number) {
    case ee::kServiceReport: {
        std::string name;
        // The name stops at a zero byte, the end of RAM or 64 characters.
        for (uint32_t p = a[0]; inRam(p, 1) && ram[p & kPhysical] && name.size() < 64; ++p)
            name += static_cast<char>(ram[p & kPhysical]);
        reports.push_back({name, a[1]});
        return 0;
    }
    case ee::kServiceLoadOverlay: {
        // An unknown overlay index loads nothing and returns 0, while a missing file ends the run.
        if (a[0] >= 3) return 0;
        std::vector<uint8_t> bytes;
        std::string error;
        if (!readFile(discFolder / kOverlayFiles[a[0]], bytes, error)) throw GuestFault(error);
        // The copy is clipped to the guest's room, a[2], and its length is returned; overlayLoaded
        // changes only when bytes were placed.
        const uint32_t size = std::min<uint32_t>(static_cast<uint32_t>(bytes.size()), a[2]);
        if (!inRam(a[1], size)) return 0;
        std::memcpy(ram.data() + (a[1] & kPhysical), bytes.data(), size);
        overlayLoaded = static_cast<int>(a[0]);
        ++overlayLoads;
        return size;
    }
    case ee::kServiceVu1Run:
        // At most 64 quadwords from a 16-byte-aligned address are passed to the VU service;
        // anything else returns 2 without calling it.
        if (a[2] > 64 || !inRam(a[1], a[2] * 16) || (a[1] & 15u)) return 2;
        return vu.run(a[0], ram.data() + (a[1] & kPhysical), a[2]);
    case ee::kServiceSound:
        if (!inRam(a[0], a[1])) return 0;
        // Requests longer than the sound service's maximum are cut to that maximum.
        return sound.request(ram.data() + (a[0] & kPhysical), std::min<uint32_t>(a[1], SoundService::kMaxRequest));
    default: throw GuestFault("the game asked for service " + std::to_string(number));
    }
}

void functionEntered(ee::Context& ctx, uint32_t address) { machine(ctx).entered(address); }

}  // namespace verdax::game

namespace ee {

using verdax::game::machine;

void call(Context& ctx, uint32_t address) { machine(ctx).call(ctx, address); }

// The service number comes from register 3; the syscall's own code is ignored.
void syscall(Context& ctx, uint32_t) {
    const uint32_t arguments[4] = {ctx.gpr[4], ctx.gpr[5], ctx.gpr[6], ctx.gpr[7]};
    ctx.gpr[2] = machine(ctx).service(ctx.gpr[3], arguments);
}

uint32_t hwRead(Context&, uint32_t address, uint32_t) {
    throw verdax::game::GuestFault("the game read hardware at " + verdax::game::hex(address));
}

void hwWrite(Context&, uint32_t address, uint32_t, uint32_t) {
    throw verdax::game::GuestFault("the game wrote hardware at " + verdax::game::hex(address));
}

void fault(Context&, uint32_t pc) {
    throw verdax::game::GuestFault("the game's code raised an exception at " + verdax::game::hex(pc));
}

}  // namespace ee
