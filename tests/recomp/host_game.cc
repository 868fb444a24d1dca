// The demo game's C code built for the host, with the services it calls on the EE provided here over host memory.
#include <cstring>

#include "tests/recomp/game_machine.h"

extern "C" {
#include "game.h"
#include "services.h"
}

namespace verdax::demo::test {
namespace {
GameRun* hostRun = nullptr;
}

void runHost(GameRun& run, int32_t& status) {
    run = GameRun{};
    hostRun = &run;
    struct game g;
    game_init(&g, kGameSeed);
    status = game_main(&g);
    hostRun = nullptr;
}

}  // namespace verdax::demo::test

using verdax::demo::test::hostRun;

extern "C" {

u32 svc_report(const char* name, u32 value) {
    hostRun->reports.push_back({name, value});
    return 0;
}

u32 svc_load_overlay(u32, void*, u32) { return 0; }

u32 svc_vu1_run(u32 program, void* buffer, u32 qwords) {
    return verdax::demo::test::vu1Stand(program, static_cast<uint8_t*>(buffer), qwords);
}

u32 svc_sound(const struct sound_request* request, u32 size) {
    return verdax::demo::test::soundStand(reinterpret_cast<const uint8_t*>(request), size);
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
