#pragma once

// The runtime services of the demo game (see demo/game/README.md) in the form both runs share: the game, where
// the translated code calls them and lifted code does the work, and the host reference, where the same C code
// built for the host calls them and host code does the work. Everything that decides an answer or a checksum
// lives here, so the two runs can only differ in the code they run.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plx/iop/iop_memory.h"
#include "vu_work.h"

namespace verdax::game {

// 64-bit FNV-1a, the checksum of every part of the report.
struct Digest {
    uint64_t value = 0xcbf29ce484222325ull;
    void add(const void* bytes, size_t size);
    void add32(uint32_t word) { add(&word, sizeof word); }
};

struct Report {
    std::string name;
    uint32_t value = 0;
};

// The reports whose names begin with prefix (all of them for an empty prefix): names and values in order.
uint64_t reportsDigest(const std::vector<Report>& reports, const std::string& prefix);

// ---- VU ---------------------------------------------------------------------------------------------------------

// What the VU programs produced that the picture draws: the last logo as the transform kicked it (12.4 screen
// coordinates) with its brightness and VU0 bounds, the last skinned poses, the last droplets and the lit terrain.
struct FrameParts {
    std::vector<std::array<int32_t, 4>> logo;
    float brightness = 0.0f;
    float bounds[8] = {};
    std::vector<std::array<float, 4>> bones;
    std::vector<std::array<float, 4>> drops;
    static constexpr int kTerrain = 17;
    std::array<std::array<uint32_t, kTerrain>, kTerrain> terrain{};  // 0x00RRGGBB
    std::array<bool, kTerrain> terrainRows{};
};

// The "run a VU1 microprogram" service over a game buffer (quadword 0 = count, program, tag, 0; then the
// vertices), in place.
struct VuService {
    explicit VuService(VuExecutor& executor) : executor(executor) {}

    // Answers the service: 0, or non-zero for an unknown program (1), a buffer that does not hold its count (2)
    // or a program that did not run (3, with error set).
    uint32_t run(uint32_t program, uint8_t* buffer, uint32_t qwords);

    VuExecutor& executor;
    std::function<void()> frameDone;  // one video frame per VU1 program run
    uint32_t runs[kVuTaskCount] = {};
    Digest digest;  // every run's results, in order
    FrameParts frame;
    std::string error;  // the first failure

private:
    bool runTask(int task, uint8_t* data, uint32_t resultQword, uint32_t resultQwords);
};

// ---- IOP modules -------------------------------------------------------------------------------------------------

// The IOP modules of the demo disc in the order they start: file, module name, load address.
struct IopModuleSlot {
    const char* file;
    const char* name;
    uint32_t loadAddress;
};
constexpr int kIopModuleCount = 10;
const IopModuleSlot& iopModuleSlot(int index);

// The runtime's answers to the modules' import calls. Module i's imports are numbered from 4 + 8 i: three
// library calls, the report of what its start computed, and (the sound module) the registration of its
// request handler.
struct IopImports {
    uint32_t answer(uint32_t number, const uint32_t arguments[4]);

    uint32_t calls = 0;
    Digest digest;  // number, arguments and answer of every call but the registration
    uint32_t startsReported = 0;
    bool handlerRegistered = false;
    uint32_t handler = 0;  // the sound module's request handler (an IOP address)
    std::string unknown;   // the first import the runtime does not have
};

// ---- sound -------------------------------------------------------------------------------------------------------

// Hands one request block to the sound module and returns its reply.
struct SoundExecutor {
    virtual ~SoundExecutor() = default;
    virtual bool request(const uint8_t* block, uint32_t size, uint32_t& reply, std::string& error) = 0;
};

// The "sound request" service and the SPU2's clock: the sound module drives the SPU2 of `iop`, which renders
// 48 kHz stereo as the game's frames pass.
struct SoundService {
    static constexpr uint32_t kFramesPerVideoFrame = 2400;  // the SPU2's frames per frame the game draws
    static constexpr uint32_t kTailFrames = 48000;          // after the game ends, so the last notes ring out
    static constexpr uint32_t kMaxRequest = 256;

    SoundService(plx::iop::detail::IopMemory& iop, SoundExecutor& executor);

    uint32_t request(const uint8_t* block, uint32_t size);
    void videoFrame();
    void finish();

    plx::iop::detail::IopMemory& iop;
    SoundExecutor& executor;
    std::vector<int16_t> pcm;  // interleaved left, right
    uint32_t requests = 0;
    Digest replies;
    std::string error;  // the first failure
};

uint64_t pcmDigest(const std::vector<int16_t>& pcm);

}  // namespace verdax::game
