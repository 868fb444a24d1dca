#pragma once

// The EE side of the demo runtime: guest RAM, the main executable loaded from the installed disc, calls between
// translated functions (the main executable's and those of the overlay RAM holds now), and the game's runtime
// services.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "game_services.h"
#include "runtime/ee_runtime.h"

namespace verdax::game {

// What ran of one translation profile.
struct ProfileTally {
    const ee::Module* module = nullptr;
    std::vector<uint64_t> entries;  // per function, in the module's order
    uint64_t calls = 0;
    uint32_t distinct() const;
};

struct EeMachine {
    EeMachine(std::filesystem::path discFolder, VuService& vu, SoundService& sound);

    // Loads SLES_000.01 and finds the four registered profiles.
    bool load(std::string& error);
    // Runs the game from its entry; status is what _start returned.
    bool run(int32_t& status, std::string& error);

    // Calls the translated function at address with up to four word arguments; result is its $v0.
    bool callFunction(uint32_t address, const uint32_t arguments[4], uint32_t& result, std::string& error);
    // The address of the main executable's function of that name, or 0.
    uint32_t functionNamed(const char* name) const;

    uint32_t service(uint32_t number, const uint32_t arguments[4]);
    void call(ee::Context& ctx, uint32_t address);
    void entered(uint32_t address);

    std::filesystem::path discFolder;
    VuService& vu;
    SoundService& sound;
    std::vector<uint8_t> ram;
    uint32_t entry = 0;
    std::vector<Report> reports;
    ProfileTally profiles[4];  // main, ovl00, ovl01, ovl02
    int overlayLoaded = -1;    // the scene whose file RAM holds at the overlay address
    uint32_t overlayLoads = 0;

private:
    const ee::Module* current(uint32_t address);
    int overlayFound = -2;
    const ee::Module* overlay = nullptr;
};

extern const char* const kProfileNames[4];

// Called at the entry of every translated function (src/ee_trace.h).
void functionEntered(ee::Context& ctx, uint32_t address);

}  // namespace verdax::game
