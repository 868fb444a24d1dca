#pragma once

// The demo game's VU microprograms. Each writes itself into an assembler image at a given pc and returns
// the pc after its last pair, so scenes can place them where their uploads put them.
#include <cstdint>

#include "demo/vu/vu_asm.h"

namespace verdax::demo::vu {

// Where a program finds its data in VU data memory, in quadwords. Every program reads its element count
// from the x word of `header`, its elements from `input` on, writes its results from `output` on and
// takes its constants from `constants` on (the slots below).
struct DataMap {
    uint32_t header, input, output, constants;
};

// Each window holds a header, 127 input, 112 output and 16 constant quadwords; VU1 data memory has four
// windows, VU0 data memory (256 quadwords) has two of half the size.
DataMap vu1Window(int window);
DataMap vu0Window(int window);

// Constant slots, relative to DataMap::constants.
enum Constant : uint32_t {
    kMatrixA = 0,       // four columns
    kMatrixB = 4,       // four columns
    kScreenScale = 8,   // x, y, z scale after the perspective divide
    kScreenOffset = 9,  // x, y, z offset after the scale
    kLightDirection = 10,
    kLightColor = 11,
    kAmbient = 12,
    kGravity = 13,
    kCornerPlusMinus = 14,  // (1, -1, 0, 0)
    kCornerMinusPlus = 15,  // (-1, 1, 0, 0)
};

// The programs. Each ends with an E-bit pair and its delay slot; a program that kicks sends its output
// quadwords to the GS path with XGKICK before it ends. VU1-only instructions never appear in the
// programs marked VU0.

// Vertex transform by matrix A, perspective divide, screen scale and offset, 12.4 fixed point; kicks.
uint32_t transformKick(vuasm::Program& p, uint32_t at, const DataMap& d);
// The same transform without the kick and with the output in floating point, for the terrain pass; VU0 runs
// it too, as its transform loop (output = A * input).
uint32_t transformFloat(vuasm::Program& p, uint32_t at, const DataMap& d);
// Clip test of transformed vertices: output xyz, w holds 1 when any plane judgement failed, else 0.
uint32_t clipTest(vuasm::Program& p, uint32_t at, const DataMap& d);
// Two-bone skinning: each element is a position and a weight (x); output = A*pos + (B*pos - A*pos) * weight.
uint32_t skinning(vuasm::Program& p, uint32_t at, const DataMap& d);
// Particles: each element is a position and a velocity; velocity += gravity * dt, position += velocity * dt,
// the position's y held at 0 or above; both written back in place. dt is the I register, loaded by the program.
uint32_t particles(vuasm::Program& p, uint32_t at, const DataMap& d, float dt);
// Diffuse lighting: each element is a normal; output = min(ambient + color * max(n . L, 0), 255) as integers.
uint32_t lighting(vuasm::Program& p, uint32_t at, const DataMap& d);
// Sprites: each element is a centre and a half size; output four corners per sprite; kicks.
uint32_t sprites(vuasm::Program& p, uint32_t at, const DataMap& d);
// Colour fade: each element is two integer colours a and b; output = a + (b - a) * t as integers, t in I.
uint32_t fade(vuasm::Program& p, uint32_t at, const DataMap& d, float t);
// Shadow projection: each position is flattened onto y = 0 and transformed as transformKick does (no kick).
uint32_t shadowProject(vuasm::Program& p, uint32_t at, const DataMap& d);

// Transform through a subroutine: the loop at `at` calls the subroutine at `sub` with BAL vi15 and it returns
// with JR vi15. The output is the transformed position in floating point.
uint32_t callTransform(vuasm::Program& p, uint32_t at, uint32_t sub, const DataMap& d);
// The subroutine of callTransform: vf2 = A * vf1; returns through vi15. Returns its end.
uint32_t transformSubroutine(vuasm::Program& p, uint32_t at);
// Scaling through a two-pair subroutine at `sub` (vf2 = vf1 * screen scale, returns through vi15): the game
// places that subroutine right below the program.
uint32_t callScale(vuasm::Program& p, uint32_t at, uint32_t sub, const DataMap& d);
uint32_t scaleSubroutine(vuasm::Program& p, uint32_t at);
// A pipeline that calls four subroutines per element: transform (A), light (L . n with n = the position's
// direction, into w), clip flag (into y of a second output) and 12.4 conversion. Returns the main end; the
// subroutines sit at subs[0..3].
uint32_t pipeline(vuasm::Program& p, uint32_t at, const uint32_t subs[4], const DataMap& d);
uint32_t pipelineSubroutine(vuasm::Program& p, uint32_t at, int which);

// Stream copy of `count` quadwords from input to output, in two parts: the start (reads the count and the
// double-buffer base with XTOP) ends by jumping to the copy loop at `loop`.
uint32_t streamStart(vuasm::Program& p, uint32_t at, uint32_t loop, const DataMap& d);
uint32_t streamLoop(vuasm::Program& p, uint32_t at, const DataMap& d);

// Constant set-up as three entry points falling into each other: loads matrix A (from `at`), then matrix B
// (from `at` + 24), then the light constants and pointers, and ends.
uint32_t initChain(vuasm::Program& p, uint32_t at, const DataMap& d);
constexpr uint32_t kInitSecond = 24, kInitThird = 56;

// Two empty pairs the game runs to drain the pipelines between passes.
uint32_t flushPairs(vuasm::Program& p, uint32_t at);

// Small utility programs: clear the output header (two pairs), count elements into vi (eight pairs), and
// scale the input by the I register in a loop.
uint32_t clearHeader(vuasm::Program& p, uint32_t at, const DataMap& d);
uint32_t countElements(vuasm::Program& p, uint32_t at, const DataMap& d);
uint32_t scaleLoop(vuasm::Program& p, uint32_t at, const DataMap& d, float factor);

// VU0 programs (macro-mode helpers the game calls with VCALLMS). Registers in, registers out, except the
// loops, which work on VU0 data memory.
uint32_t vu0Multiply(vuasm::Program& p, uint32_t at);                          // vf3 = vf1 * vf2
uint32_t vu0Cross(vuasm::Program& p, uint32_t at);                             // vf3.xyz = vf1 x vf2
uint32_t vu0Homogenize(vuasm::Program& p, uint32_t at);                        // vf3 = (vf1.xyz / vf1.w, 1)
uint32_t vu0MatrixMultiply(vuasm::Program& p, uint32_t at, const DataMap& d);  // output columns = A * B
uint32_t vu0Lerp(vuasm::Program& p, uint32_t at, const DataMap& d, float t);   // a + (b - a) * t per pair
uint32_t vu0Bounds(vuasm::Program& p, uint32_t at, const DataMap& d);          // output = min, max of the input
uint32_t vu0Dots(vuasm::Program& p, uint32_t at, const DataMap& d);            // output.x = a . b (xyz) per pair

}  // namespace verdax::demo::vu
