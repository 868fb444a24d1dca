#pragma once

#include "setup/run/run.h"

namespace verdax::setup {

// The steps of the program: game-code translation, VU and IOP translation, native build.
SetupSteps defaultSetupSteps();

}  // namespace verdax::setup
