#pragma once

// The conformance part of the demo game, run after the scenes: every lifted VU1 and VU0 function registered in
// the game runs from chosen and random states and is compared with the VU interpreter (vu_interpreter.h); every
// C function of every IOP module runs on inputs that reach its paths, and the translated game code on inputs and
// states the scenes do not give it, both compared with the host build of the same C source (iop_cases.h,
// ee_cases.h, digests in host_reference.h).

#include <cstdint>
#include <filesystem>
#include <string>

#include "ee_cases.h"
#include "ee_machine.h"
#include "game_services.h"
#include "iop_cases.h"
#include "iop_machine.h"

namespace verdax::game {

struct ConformancePart {
    uint32_t functions = 0;  // the functions of this kind the game holds
    uint32_t ran = 0;        // those the conformance run called
    uint32_t cases = 0;      // runs compared
    uint32_t waiting = 0;    // VU: those that started with a result still on its way
    uint32_t differing = 0;  // runs that did not give what the oracle gives
    std::string first;       // the first difference or failure
};

struct ConformanceResults {
    bool ran = false;
    ConformancePart vu1, vu0, iop, translated;
    CaseTally modules[kIopModuleCount];
    CaseTally translatedCases;
};

// Every registered VU function (VU1 when vu0 is false) over the micro memories of the disc's VU tails.
void vuConformance(const std::filesystem::path& discFolder, bool vu0, ConformancePart& part);

// The translated code's cases (ee_cases.h): the main executable's library and playthroughs from other states.
void eeConformance(EeMachine& ee, CaseTally& tally, ConformancePart& part);

// Every IOP module's C functions on the loaded modules, from the modules' own symbol tables on the disc.
void iopConformance(IopMachine& iop, const std::filesystem::path& discFolder, CaseTally modules[],
                    ConformancePart& part);

}  // namespace verdax::game
