#pragma once

// The game's report: for each part of the run what ran, a checksum, and whether it equals what the same demo code
// gives when built for the host.

#include <filesystem>
#include <string>
#include <vector>

#include "conformance.h"
#include "ee_machine.h"
#include "iop_machine.h"
#include "outcome.h"
#include "vu_lifted.h"

namespace verdax::game {

struct RunFacts {
    std::filesystem::path dataFolder, picture, sound;
    const EeMachine* ee = nullptr;
    const LiftedVu* vu = nullptr;
    const IopMachine* iop = nullptr;
    const ConformanceResults* conformance = nullptr;
    std::string failure;  // why the run stopped early, if it did
};

// The report's text; `differing` receives the name of every part that does not hold.
std::string gameReport(const RunFacts& facts, const Outcome& game, const Outcome& host,
                       std::vector<std::string>& differing);

}  // namespace verdax::game
