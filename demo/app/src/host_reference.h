/*
 * Holds, as compile-time constants, what a host build of the demo game produced, so the game can
 * compare its own run against it value by value. The named reports give each scene's results and
 * then game-wide totals. The other constants are counts and 64-bit digests for the VU task runs,
 * the IOP imports, the sound module's replies and PCM output, and the EE and per-module IOP
 * conformance cases. The arrays sized by kVuTaskCount and kIopModuleCount hold one entry per task
 * or module, in index order.
 */
#pragma once

// Written by demo_reference: what the demo game's code gives when built for the host, with the host's own
// code for the VU programs, the IOP modules and the sound module. The game compares its run with it.
// Regenerate after changing demo/game, demo/vu, demo/iop_modules or the runtime's services:
//   build/demo_reference demo/app/src/host_reference.h

#include "outcome.h"

// clang-format off
namespace verdax::game::host {

// The status the host run ended with, which the game's own run must match.
constexpr int32_t kStatus = 0;
// Report names, each with the value the host run gave it. They are grouped as opening, battle and
// quellmark scene results, followed by the game-wide figures.
constexpr NamedValue kReports[] = {
    {"opening.camera", 0x7F28C1BCu},
    {"opening.text", 0xE2AB7C05u},
    {"opening.stars", 0xECAF4076u},
    {"opening.fade", 0x4229CEC6u},
    {"opening.vu", 0xBA10BE5Eu},
    {"opening.lines", 0x00000006u},
    {"opening.checksum", 0x115F7505u},
    {"opening.service", 0xBF00BE5Eu},
    {"opening.score", 0x0000000Fu},
    {"battle.unit0", 0x00000000u},
    {"battle.unit1", 0x00000000u},
    {"battle.unit2", 0x00000000u},
    {"battle.unit3", 0x00000000u},
    {"battle.unit4", 0x00000094u},
    {"battle.unit5", 0x00000000u},
    {"battle.turns", 0x00000015u},
    {"battle.winner", 0x00000001u},
    {"battle.health", 0x1C004BBCu},
    {"battle.log", 0x48D5E038u},
    {"battle.crits", 0x00000001u},
    {"battle.dealt", 0x0280D1FFu},
    {"battle.vu", 0x48B8BA18u},
    {"battle.checksum", 0x9E5533F5u},
    {"battle.service", 0x4AC8BD18u},
    {"battle.score", 0x00000078u},
    {"quellmark.mark0", 0x00000040u},
    {"quellmark.mark1", 0x000000D5u},
    {"quellmark.mark2", 0x000000EBu},
    {"quellmark.mark3", 0x00000062u},
    {"quellmark.mark4", 0x0000002Bu},
    {"quellmark.terrain", 0x313B97FAu},
    {"quellmark.flood", 0x6AE29117u},
    {"quellmark.stream", 0x50EB0DACu},
    {"quellmark.light", 0x3AAC2581u},
    {"quellmark.drops", 0xF73F3FC8u},
    {"quellmark.marks", 0xA79436F1u},
    {"quellmark.vu", 0x93CAEC3Du},
    {"quellmark.checksum", 0x7DA0764Fu},
    {"quellmark.service", 0x91BE13C2u},
    {"quellmark.score", 0x00001982u},
    {"game.events", 0x052007EFu},
    {"game.frames", 0x00000078u},
    {"game.flow", 0xB9930A35u},
    {"game.health", 0xFFFFFE19u},
    {"game.sound", 0x3A7937CCu},
    {"game.requests", 0x73435F70u},
};
// How many times each VU task ran, one entry per task index.
constexpr uint32_t kVuRuns[kVuTaskCount] = {16, 7, 4, 17, 16, 16};
constexpr uint64_t kVuDigest = 0x076669E882EEDCA0ull;
// Import calls the IOP modules made and module starts reported, with the digest over those calls.
constexpr uint32_t kImportCalls = 41;
constexpr uint32_t kStartsReported = 10;
constexpr uint64_t kImportDigest = 0x2E064AD52D77C79Bull;
// The sound module's figures: requests handled, a digest of its replies, PCM frames produced and a
// digest of those frames.
constexpr uint32_t kSoundRequests = 12;
constexpr uint64_t kSoundReplies = 0xA3B8AC45F27CC6B2ull;
constexpr uint64_t kSoundFrames = 153600;
constexpr uint64_t kPcmDigest = 0x3A170E09C447FCE3ull;
// The EE conformance run: the number of cases and the CaseTally digest over them.
constexpr uint32_t kEeCases = 101;
constexpr uint64_t kEeDigest = 0xC4F051DA0C27A5DCull;
// Cases per IOP module, in the order iopConformance walks the modules. Every module gets the same
// 45 cases from iopCases. Index 6 has 65 because LIBSD adds 20 sound requests: 1 too short, 2
// unknown, 4 music, 10 effects, 2 volume and 1 stop.
constexpr uint32_t kIopCases[kIopModuleCount] = {45, 45, 45, 45, 45, 45, 65, 45, 45, 45};
// One CaseTally digest per module. Each covers every case's function, result, buffers afterwards
// and reports.
constexpr uint64_t kIopDigests[kIopModuleCount] = {
    0x6260F0713FAFAC06ull,
    0x20DFB611BA9BFE2Bull,
    0x2C053B614D4EE887ull,
    0x0AB25779AD906C5Eull,
    0x7E44F3F2BE1A6BFDull,
    0x959652030CF8758Eull,
    0xA2897482E492325Dull,
    0x7BF0A917B2D30EF0ull,
    0x1C0A31DA765A1101ull,
    0x57511686A96A2314ull,
};

}  // namespace verdax::game::host
