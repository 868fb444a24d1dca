#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "setup/cache/cache_key.h"
#include "setup/layout/setup_options.h"
#include "setup/run/step_environment.h"
#include "vu1lift/lifted_sources.h"

namespace verdax::setup {

// What the lift step calls for its identity and its lifters; tests replace single entries.
struct LiftStepServices {
    std::function<bool(std::vector<CacheInput>&, std::string&)> runtimeInputs = vuRuntimeInputs;
    std::function<std::string()> producerIdentity = [] { return std::string(vuProducerIdentity()); };
    std::function<bool(const std::filesystem::path&, std::string&, std::string&, const vu1lift::LiftLog&,
                       const vu1lift::StaticRegions&, std::map<std::string, std::string>*)>
        generateVu1 = vu1lift::generateLiftedVu1;
    std::function<bool(const std::filesystem::path&, std::string&, std::string&, const vu1lift::LiftLog&,
                       const vu1lift::StaticRegions&)>
        generateVu0 = vu1lift::generateLiftedVu0;
};

// The step of "Translate the VU1 code". It lifts the installed game's VU1 and VU0 microcode into
// recomp/verdax/vu1 and recomp/verdax/vu0, each reused when its generation record proves the output
// unchanged, and its IOP modules into recomp/verdax/iop on every run. File-system failures around the work
// folders and records are thrown; everything else fails with false and the message.
bool translateVu(const SetupOptions& options, const StepEnvironment& environment, std::string& error);
bool translateVu(const SetupOptions& options, const StepEnvironment& environment, std::string& error,
                 const LiftStepServices& services);

}  // namespace verdax::setup
