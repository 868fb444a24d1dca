#pragma once

// The VU microprograms the demo runtime runs for the game: where each one's code sits on the disc, what it
// computes and on which part of data memory. The game names four VU1 programs by number (its "run a VU1
// microprogram" service); the runtime prepares their constants and reads back their results with two VU0
// helpers, as the EE does with VU0 in macro mode before it hands a batch to VU1.
//
// Shared by the game (which runs the lifted functions) and the host reference (which computes the same work
// with host code), so both lay out data memory alike.

#include <cstdint>
#include <string>

namespace verdax::game {

constexpr uint32_t kVu1DataSize = 16384;
constexpr uint32_t kVu0DataSize = 4096;

// Where a microprogram finds its data, in quadwords: the element count in the x word of `header`, the
// elements from `input` on, the results from `output` on, constants from `constants` on.
struct DataWindow {
    uint32_t header, input, output, constants;
};

DataWindow vu1Window(int window);  // four windows of 256 quadwords
DataWindow vu0Window(int window);  // two windows of 128 quadwords

// Constant slots, relative to DataWindow::constants.
enum VuConstant : uint32_t {
    kMatrixA = 0,  // four columns
    kMatrixB = 4,  // four columns
    kScreenScale = 8,
    kScreenOffset = 9,
    kLightDirection = 10,
    kLightColor = 11,
    kAmbient = 12,
    kGravity = 13,
};

enum class VuWork {
    Transform,      // A * v, perspective divide, screen scale and offset, 12.4 fixed point; kicks the output
    Skinning,       // element = position, weight (x): A*p + (B*p - A*p) * weight
    Particles,      // element = position, velocity, in place: v += gravity * dt, p.xyz += v * dt, p.y >= 0
    Lighting,       // element = normal: min(ambient + color * max(n . L, 0), 255) as integers
    MatrixProduct,  // VU0: output columns = A * B
    Bounds,         // VU0: output = lane-wise min and max of the elements
};

enum VuTaskId { kOpeningTransform, kBattleSkinning, kQuellmarkParticles, kQuellmarkLighting, kVu0Product, kVu0Bounds };
constexpr int kVuTaskCount = 6;

// One microprogram of the demo disc: the disc file whose VU tail holds its image, the first digits of the
// image's key (the hash under which the port knows the image), its entry pc, its work and data window, and
// the time step the particle program keeps in its I register.
struct VuTask {
    const char* name;
    VuWork work;
    bool vu0;
    const char* file;
    const char* keyPrefix;
    uint32_t pc;
    int window;
    float timeStep;
};

const VuTask& vuTask(int id);

// Quadword access to data memory.
void putVector(uint8_t* data, uint32_t qword, const float v[4]);
void putWords(uint8_t* data, uint32_t qword, const uint32_t w[4]);
void getVector(const uint8_t* data, uint32_t qword, float v[4]);
void getWords(const uint8_t* data, uint32_t qword, uint32_t w[4]);

// Runs one task over data memory (kVu1DataSize or kVu0DataSize bytes): the game runs the lifted function,
// the reference the host code.
struct VuExecutor {
    virtual ~VuExecutor() = default;
    virtual bool run(int task, uint8_t* data, std::string& error) = 0;
};

}  // namespace verdax::game
