#pragma once

// What a run of the demo game computed, part by part: the game's own reports, the VU programs' results, what
// the IOP modules' starts reported and the sound the sound module made. The game compares its outcome with the
// one the same demo code gives when built for the host (host_reference.h, written by demo_reference).

#include <cstdint>
#include <string>
#include <vector>

#include "game_services.h"

namespace verdax::game {

struct NamedValue {
    const char* name;
    uint32_t value;
};

struct Outcome {
    int32_t status = -1;  // what the game's entry returned
    std::vector<Report> reports;
    uint32_t vuRuns[kVuTaskCount] = {};
    uint64_t vuDigest = 0;
    uint32_t importCalls = 0;
    uint32_t startsReported = 0;
    uint64_t importDigest = 0;
    uint32_t soundRequests = 0;
    uint64_t soundReplies = 0;
    uint64_t soundFrames = 0;
    uint64_t pcmDigest = 0;
    // The conformance part: the translated code's cases and, per IOP module, the cases run and the digest of what
    // they gave.
    uint32_t eeCases = 0;
    uint64_t eeDigest = 0;
    uint32_t iopCases[kIopModuleCount] = {};
    uint64_t iopDigests[kIopModuleCount] = {};
};

// The outcome as the text of host_reference.h.
std::string referenceHeader(const Outcome& outcome);

// The host build's outcome, as host_reference.h holds it.
Outcome hostReference();

}  // namespace verdax::game
