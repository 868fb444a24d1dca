#pragma once

// The game's VU executor: the lifted functions, found through their registrations. Each task's micro
// memory is rebuilt from the VU tail of its installed disc file, as the game uploads it; the function is the
// one registered for that memory and the task's entry pc.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "runtime/ps2_vu1_lift.h"
#include "vu_work.h"

namespace verdax::game {

// One complete micro memory of a disc file's VU tail.
struct VuImage {
    bool vu0 = false;
    std::vector<uint8_t> bytes;  // 16 KiB (VU1) or 4 KiB (VU0)
    uint64_t hash = 0;           // the runtime's image hash
};

// The images of the VU tail in a file's bytes ("VUMC" directory at a 16-byte boundary after the code).
bool readVuTail(const std::vector<uint8_t>& file, std::vector<VuImage>& images, std::string& error);

struct LiftedTask {
    const vl::Registration* registration = nullptr;
    uint64_t imageHash = 0;
    bool footprint = false;  // found by the footprint of its code rather than the whole image's hash
    uint32_t kicks = 0;
};

struct LiftedVu : VuExecutor {
    explicit LiftedVu(std::filesystem::path discFolder) : discFolder(std::move(discFolder)) {}

    // Finds every task's function; false names the first task without one.
    bool resolve(std::string& error);
    bool run(int task, uint8_t* data, std::string& error) override;

    std::filesystem::path discFolder;
    LiftedTask tasks[kVuTaskCount];
};

}  // namespace verdax::game
