#pragma once

// The demo game run three ways over the same services: translated by kel_vane (native), its original MIPS code in
// Unicorn, and its C code built for the host. The services are the test's own: reports are recorded, overlays come
// from the committed code parts, the VU1 programs and the sound module are stood in for by fixed functions of the
// buffers they get.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace verdax::demo::test {

constexpr uint32_t kRamSize = 0x02000000u;
constexpr uint32_t kStackTop = 0x01FF0000u;
constexpr uint32_t kReturnAddress = 0x00080000u;  // the runtime's own code: _start returns here
constexpr uint32_t kGameSeed = 0x5EED1234u;       // what crt0 passes to game_init

struct Report {
    std::string name;
    uint32_t value = 0;
    bool operator==(const Report&) const = default;
};

struct ServiceCall {
    uint32_t service = 0;
    uint32_t arguments[4] = {};
    uint32_t answer = 0;
    bool operator==(const ServiceCall&) const = default;
};

// A translated function starting (native), or the first instruction of a mapped function executing (Unicorn).
struct FunctionCall {
    int overlay = -1;  // the overlay loaded at the time
    uint32_t address = 0;
    uint32_t registers[6] = {};  // a0-a3, sp, ra
    bool operator==(const FunctionCall&) const = default;
};

// Readable failure messages for the comparisons.
inline void PrintTo(const Report& report, std::ostream* out) { *out << report.name << "=" << report.value; }
inline void PrintTo(const ServiceCall& call, std::ostream* out) {
    *out << "service " << call.service << " (" << call.arguments[0] << ", " << call.arguments[1] << ", "
         << call.arguments[2] << ", " << call.arguments[3] << ") -> " << call.answer;
}

struct GameRun {
    std::vector<Report> reports;
    std::vector<ServiceCall> calls;
    std::vector<FunctionCall> trace;
    std::vector<uint8_t> ram;  // at the end
    uint32_t gpr[32] = {}, hi = 0, lo = 0;
    uint64_t instructions = 0;  // Unicorn only
    bool faulted = false;
    uint32_t faultPc = 0;
    std::string faultText;
};

// The services over a guest RAM image; overlay is the number of the overlay loaded last (-1: none).
struct Services {
    std::vector<uint8_t>& ram;
    GameRun& run;
    int overlay = -1;
    uint32_t handle(uint32_t service, const uint32_t arguments[4]);
};

// The stand-ins for a VU1 microprogram and the sound module, on host memory.
uint32_t vu1Stand(uint32_t program, uint8_t* buffer, uint32_t qwords);
uint32_t soundStand(const uint8_t* request, uint32_t size);

// The committed code part of a disc file ("SLES_000.01", "ZID_00.IRU", ...).
std::vector<uint8_t> codePart(const std::string& file);

// What a run starts from: images in RAM (the rest is zero), the function to call and its arguments, and the
// registered modules whose function entries Unicorn watches for the trace.
struct Launch {
    struct Image {
        uint32_t address = 0;
        std::vector<uint8_t> bytes;
    };
    std::vector<Image> images;
    uint32_t entry = 0;
    uint32_t arguments[4] = {};
    std::vector<std::string> watched;
};

// The game as the runtime starts it: the main executable's image where its ELF program header puts it, _start.
bool gameLaunch(Launch& launch, std::string& error);

bool runNative(const Launch& launch, GameRun& run, std::string& error);
bool runUnicorn(const Launch& launch, GameRun& run, std::string& error);
// The host build: reports and service calls only (the answer of a load is what platform_run_scene returned).
void runHost(GameRun& run, int32_t& status);

}  // namespace verdax::demo::test
