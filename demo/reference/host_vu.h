#pragma once

// The host's code for the VU programs the demo game runs: what each microprogram computes, written for the host.

#include <array>
#include <string>

#include "vu_work.h"

namespace verdax::game::reference {

struct HostVu : VuExecutor {
    bool run(int task, uint8_t* data, std::string& error) override;
};

}  // namespace verdax::game::reference
