#pragma once

// The IOP part of the conformance run: every C function of every demo IOP module (module.c's helpers, its start
// again on other start data, and the sound module's request handler) called on inputs that reach its paths. The game calls the lifted module code,
// the host reference the host build of the same C source; the game compares its digest per module with the host
// build's (host_reference.h).

#include <cstdint>
#include <string>
#include <vector>

#include "game_services.h"
#include "guest_cases.h"

namespace verdax::game {

enum IopFunction : uint32_t {
    kChecksumBytes,
    kSortWords,
    kPackRecords,
    kScaleValues,
    kMixHalves,
    kStringHash,
    kCompareStrings,
    kCountBits,
    kModuleStart,   // its result in a case: startResult after it
    kSoundRequest,  // the sound module (LIBSD) only
    kIopFunctionCount,
};

// The function's name in the module (its symbol).
const char* iopFunctionName(uint32_t function);

// A start's result in a case: the import digest after it, which holds what the start computed, with the number of
// system calls the modules have made so far (a start makes one when the runtime's answer is 0).
inline uint32_t startResult(uint64_t importDigest, uint64_t syscalls) {
    return static_cast<uint32_t>(importDigest) + static_cast<uint32_t>(syscalls) * 0x9E3779B1u;
}

// The cases of one module, the same on every run.
std::vector<GuestCase> iopCases(int module);

}  // namespace verdax::game
