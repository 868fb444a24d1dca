// demo_reference: the demo game as the same code gives it when built for the host. The game's C code calls the
// runtime's services directly; the VU programs, the ten IOP modules' starts and the sound module are the host's
// builds of the same work. It writes what came out as the header the game compares its own run with.
//   demo_reference [OUTPUT.h]   (without an argument: to standard output)
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "game_services.h"
#include "host_vu.h"
#include "outcome.h"

extern "C" {
#include "game.h"
#include "services.h"
}

#define DEMO_MODULES(X) \
    X(SIO2MAN) X(MCMAN) X(MCSERV) X(SIO2D) X(DBCMAN) X(DS2O_D) X(LIBSD) X(SDHD) X(CDVDSTM) X(ZADIDED)

extern "C" {
#define DECLARE_START(name) int name##_module_start(u32 argc);
DEMO_MODULES(DECLARE_START)
#undef DECLARE_START
u32 sound_request(const struct sound_request* request, u32 size);  // LIBSD's handler, demo/iop_modules/sound.c
}

namespace {

using namespace verdax::game;

struct HostSound : SoundExecutor {
    bool request(const uint8_t* block, uint32_t size, uint32_t& reply, std::string&) override {
        alignas(16) uint8_t copy[SoundService::kMaxRequest] = {};
        std::memcpy(copy, block, size);
        reply = sound_request(reinterpret_cast<const struct sound_request*>(copy), size);
        return true;
    }
};

struct Host {
    plx::iop::detail::IopMemory iop;
    IopImports imports;
    HostSound soundModule;
    reference::HostVu vuPrograms;
    SoundService sound{iop, soundModule};
    VuService vu{vuPrograms};
    std::vector<Report> reports;
    uint32_t syscalls = 0;
};

Host* host = nullptr;

}  // namespace

extern "C" {

u32 host_import(u32 number, u32 a0, u32 a1) {
    const uint32_t arguments[4] = {a0, a1, 0, 0};
    return host->imports.answer(number, arguments);
}

void host_syscall(u32) { ++host->syscalls; }

void host_spu2_write(u32 offset, u16 value) { host->iop.write16(0xBF900000u + offset, value); }
u16 host_spu2_read(u32 offset) { return host->iop.read16(0xBF900000u + offset); }

u32 svc_report(const char* name, u32 value) {
    host->reports.push_back({name, value});
    return 0;
}

u32 svc_load_overlay(u32, void*, u32) { return 0; }

u32 svc_vu1_run(u32 program, void* buffer, u32 qwords) {
    if (qwords > 64) return 2;
    return host->vu.run(program, static_cast<uint8_t*>(buffer), qwords);
}

u32 svc_sound(const struct sound_request* request, u32 size) {
    return host->sound.request(reinterpret_cast<const uint8_t*>(request),
                               size < SoundService::kMaxRequest ? size : SoundService::kMaxRequest);
}

s32 platform_run_scene(struct game* g, u32 scene) {
    switch (scene) {
    case 0: return opening_main(g);
    case 1: return battle_main(g);
    case 2: return quellmark_main(g);
    default: return -2;
    }
}
}

int main(int argc, char** argv) {
    static Host state;
    host = &state;
    state.vu.frameDone = [] { host->sound.videoFrame(); };

#define START(name) name##_module_start(0);
    DEMO_MODULES(START)
#undef START

    static struct game g;
    game_init(&g, 0x5EED1234u);
    Outcome o;
    o.status = game_main(&g);
    state.sound.finish();

    for (const std::string* failure : {&state.vu.error, &state.sound.error, &state.imports.unknown})
        if (!failure->empty()) {
            std::fprintf(stderr, "demo_reference: %s\n", failure->c_str());
            return 1;
        }
    o.reports = state.reports;
    std::memcpy(o.vuRuns, state.vu.runs, sizeof o.vuRuns);
    o.vuDigest = state.vu.digest.value;
    o.importCalls = state.imports.calls;
    o.startsReported = state.imports.startsReported;
    o.importDigest = state.imports.digest.value;
    o.soundRequests = state.sound.requests;
    o.soundReplies = state.sound.replies.value;
    o.soundFrames = state.sound.pcm.size() / 2;
    o.pcmDigest = pcmDigest(state.sound.pcm);

    const std::string text = referenceHeader(o);
    if (argc < 2) {
        std::cout << text;
        return 0;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "demo_reference: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: status %d, %zu reports, %u VU runs, %u import calls, %u sound requests, %llu sound frames\n",
                argv[1], o.status, o.reports.size(),
                o.vuRuns[0] + o.vuRuns[1] + o.vuRuns[2] + o.vuRuns[3] + o.vuRuns[4] + o.vuRuns[5], o.importCalls,
                o.soundRequests, static_cast<unsigned long long>(o.soundFrames));
    return 0;
}
