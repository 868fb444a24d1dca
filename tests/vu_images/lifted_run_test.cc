// The demo disc's microcode, lifted from the installed files at build time, runs in this program: every
// function is found through the runtime's lookup and computes what the same work computes on the host.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "demo/vu/demo_vu.h"
#include "demo/vu/programs.h"
#include "tests/vu_images/lifted_functions.h"

namespace verdax::testing {
namespace {

namespace dv = verdax::demo::vu;
using Vec = std::array<float, 4>;
using Ints = std::array<int32_t, 4>;
using Matrix = std::array<Vec, 4>;  // columns

struct Machine {
    // Owns the simulated VU data memory, zero-filled to the requested size. run.mem points at its
    // buffer.
    std::vector<uint8_t> memory;
    vl::Run run;

    // vf0 reads as (0, 0, 0, 1) on the VU; the runtime's state starts all zero.
    explicit Machine(std::size_t size = dv::kVu1ImageSize) : memory(size, 0) {
        // run.mem points into memory. A copied Machine still points at the original's buffer until
        // it is repointed, as the init test does.
        run.mem = memory.data();
        // Only lane w is set; the other lanes of vf0 keep the runtime's zero.
        run.st.vf[0][3] = 1.0f;
    }

    // Quadword qw starts at byte 16 × qw. For example, qw 3 is bytes 48..63.
    void put(uint32_t qw, const Vec& v) { std::memcpy(memory.data() + 16 * qw, v.data(), 16); }
    void putInts(uint32_t qw, const Ints& v) { std::memcpy(memory.data() + 16 * qw, v.data(), 16); }
    Vec get(uint32_t qw) const {
        Vec v;
        std::memcpy(v.data(), memory.data() + 16 * qw, 16);
        return v;
    }
    Ints ints(uint32_t qw) const {
        Ints v;
        std::memcpy(v.data(), memory.data() + 16 * qw, 16);
        return v;
    }
    // Stores the item count in lane 0 of the header quadword, the lane later tests read back with
    // ints(d.header)[0].
    void count(const dv::DataMap& d, uint32_t n) { std::memcpy(memory.data() + 16 * d.header, &n, 4); }
    // Writes the four columns to consecutive quadwords constants + slot .. constants + slot + 3.
    void matrix(const dv::DataMap& d, uint32_t slot, const Matrix& m) {
        for (uint32_t c = 0; c < 4; ++c) put(d.constants + slot + c, m[c]);
    }
    void setVf(int reg, const Vec& v) { std::memcpy(run.st.vf[reg], v.data(), 16); }
    Vec vf(int reg) const {
        Vec v;
        std::memcpy(v.data(), run.st.vf[reg], 16);
        return v;
    }
    // Looks up the label with at(), which throws std::out_of_range for an unknown label. The call
    // also counts as failed if the lifted code set run.declined.
    void call(const std::string& label) {
        liftedFunctions().at(label)(run);
        EXPECT_FALSE(run.declined) << label;
    }
};

// ---- the same work on the host, operation by operation -------------------------------------------

Vec transform(const Matrix& m, const Vec& v) {
    // Sums column 0, then 1, 2 and 3 in that order. EXPECT_FLOAT_EQ allows only 4 ULPs, so this
    // order has to match the lifted arithmetic.
    Vec out;
    for (int i = 0; i < 4; ++i) {
        float acc = m[0][i] * v[0];
        acc = acc + m[1][i] * v[1];
        acc = acc + m[2][i] * v[2];
        out[i] = acc + m[3][i] * v[3];
    }
    return out;
}

// Scales in double, saturates at the int32 limits and truncates toward zero. For example, 2.7 × 16
// = 43.2 gives 43, and 1e10 gives INT32_MAX.
int32_t toFixed(float value, float scale) {
    const double scaled = static_cast<double>(value) * scale;
    if (scaled >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (scaled <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(scaled);
}

// Reports whether x, y or z lies outside ±|w|. For example, {2, 0, 0, 1} and {0, 0, -3, 1} are
// clipped, and {0.5, -0.5, 0.2, 1} is not.
bool clipped(const Vec& v) {
    const float limit = std::fabs(v[3]);
    for (int i = 0; i < 3; ++i)
        if (v[i] > limit || v[i] < -limit) return true;
    return false;
}

const Matrix kProjection = {{{2, 0.5f, 0, 0.1f}, {0, 1.5f, 0.25f, 0.05f}, {0.5f, 0, 1, 0.2f}, {10, 20, 5, 4}}};
const Matrix kBend = {{{1, 0.25f, 0, 0}, {-0.25f, 1, 0, 0}, {0, 0, 1, 0}, {3, -2, 1, 1}}};
const Matrix kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
// kScale has w = 0. The mesh test never scales w, and the subroutine test expects each output w to
// become 0.
const Vec kScale = {320, 224, 1000, 0}, kOffset = {2048, 2048, 0, 0};
const std::vector<Vec> kPositions = {{1, 2, 3, 1}, {-4, 0.5f, 2, 1}, {0.25f, -1, -2, 1}};

// Compares only the first `lanes` lanes, each to within 4 ULPs.
void expectVec(const Vec& actual, const Vec& expected, int lanes = 4) {
    for (int i = 0; i < lanes; ++i) EXPECT_FLOAT_EQ(actual[i], expected[i]) << "lane " << i;
}

// Allows an error of 1 per lane, so host truncation and the lifted conversion may differ by one
// unit.
void expectInts(const Ints& actual, const Ints& expected, int lanes = 4) {
    for (int i = 0; i < lanes; ++i) EXPECT_NEAR(actual[i], expected[i], 1) << "lane " << i;
}

// Writes the count into the header, then one position per quadword starting at d.input.
void loadPositions(Machine& m, const dv::DataMap& d) {
    m.count(d, static_cast<uint32_t>(kPositions.size()));
    for (std::size_t k = 0; k < kPositions.size(); ++k) m.put(d.input + static_cast<uint32_t>(k), kPositions[k]);
}

// Each position is projected, divided by w through q = 1 / w, and its x, y and z are scaled and
// offset. All four lanes are converted with scale 16 (w without the divide). The lifted code must
// also kick exactly once, at the output window.
TEST(LiftedDemo, MeshPassTransformsProjectsAndKicks) {
    const dv::DataMap d = dv::vu1Window(1);
    Machine m;
    loadPositions(m, d);
    m.matrix(d, dv::kMatrixA, kProjection);
    m.put(d.constants + dv::kScreenScale, kScale);
    m.put(d.constants + dv::kScreenOffset, kOffset);
    m.call("lift_battle_mesh_0800");
    for (std::size_t k = 0; k < kPositions.size(); ++k) {
        SCOPED_TRACE(k);
        Vec p = transform(kProjection, kPositions[k]);
        const float q = 1.0f / p[3];
        for (int i = 0; i < 3; ++i) p[i] = (p[i] * q) * kScale[i] + kOffset[i];
        expectInts(m.ints(d.output + static_cast<uint32_t>(k)),
                   {toFixed(p[0], 16), toFixed(p[1], 16), toFixed(p[2], 16), toFixed(p[3], 16)});
    }
    EXPECT_EQ(m.run.kicks, 1u);
    EXPECT_EQ(m.run.lastKick, static_cast<int32_t>(d.output));
}

// With the identity matrix the output xyz must equal the input, and w must be 1.0 exactly when the
// vertex is clipped. Here that is vertices 1 (x = 2 > 1) and 2 (z = -3 < -1).
TEST(LiftedDemo, ClipPassMarksVerticesOutsideTheFrustum) {
    const dv::DataMap d = dv::vu1Window(0);
    const std::vector<Vec> vertices = {{0.5f, -0.5f, 0.2f, 1}, {2, 0, 0, 1}, {0, 0, -3, 1}, {-0.9f, 0.9f, 0.9f, 1}};
    Machine m;
    m.count(d, static_cast<uint32_t>(vertices.size()));
    for (std::size_t k = 0; k < vertices.size(); ++k) m.put(d.input + static_cast<uint32_t>(k), vertices[k]);
    m.matrix(d, dv::kMatrixA, kIdentity);
    m.call("lift_battle_clip_0230");
    for (std::size_t k = 0; k < vertices.size(); ++k) {
        SCOPED_TRACE(k);
        const Vec out = m.get(d.output + static_cast<uint32_t>(k));
        expectVec(out, vertices[k], 3);
        EXPECT_EQ(out[3], clipped(vertices[k]) ? 1.0f : 0.0f);
    }
}

// Each vertex takes two quadwords: the position, then a weight in x. The result is a + (b − a) ×
// weight. For example, weight 1 on (0.25, -1, -2, 1) gives x = 0.25 + 0.25 + 3 = 3.5 from kBend.
TEST(LiftedDemo, SkinningBlendsTwoBones) {
    const dv::DataMap d = dv::vu1Window(1);
    const float weights[] = {0, 0.25f, 1};
    Machine m;
    m.count(d, 3);
    for (uint32_t k = 0; k < 3; ++k) {
        m.put(d.input + 2 * k, kPositions[k]);
        m.put(d.input + 2 * k + 1, {weights[k], 0, 0, 0});
    }
    m.matrix(d, dv::kMatrixA, kIdentity);
    m.matrix(d, dv::kMatrixB, kBend);
    m.call("lift_battle_actor_skinning_0800");
    for (uint32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const Vec a = transform(kIdentity, kPositions[k]), b = transform(kBend, kPositions[k]);
        Vec expected;
        for (int i = 0; i < 4; ++i) expected[i] = a[i] + (b[i] - a[i]) * weights[k];
        expectVec(m.get(d.output + k), expected);
    }
}

TEST(LiftedDemo, ParticlesFallAndStopAtTheGround) {
    const dv::DataMap d = dv::vu1Window(2);
    const float dt = 1.0f / 60.0f;
    const Vec gravity = {0, -9.8f, 0, 0};
    const std::vector<std::pair<Vec, Vec>> particles = {{{1, 2, 3, 1}, {0.5f, 1, -1, 0}},
                                                        {{0, 0.001f, 0, 1}, {0, -10, 0, 0}}};
    Machine m;
    m.count(d, 2);
    for (uint32_t k = 0; k < 2; ++k) {
        m.put(d.input + 2 * k, particles[k].first);
        m.put(d.input + 2 * k + 1, particles[k].second);
    }
    m.put(d.constants + dv::kGravity, gravity);
    m.call("lift_battle_fx_2400");
    for (uint32_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        Vec position = particles[k].first, velocity = particles[k].second;
        for (int i = 0; i < 4; ++i) velocity[i] = velocity[i] + gravity[i] * dt;
        for (int i = 0; i < 3; ++i) position[i] = position[i] + velocity[i] * dt;
        position[1] = std::max(position[1], 0.0f);
        expectVec(m.get(d.input + 2 * k), position);
        expectVec(m.get(d.input + 2 * k + 1), velocity);
    }
    // Input + 2 is the second particle's position quadword.
    EXPECT_EQ(m.get(d.input + 2)[1], 0.0f) << "the second particle reached the ground";
}

// The expected colour is min(color × max(dot(n, light), 0) + ambient, 255), truncated. For
// example, normal 0 has dot 0.36 + 0.64 = 1, so x = 200 + 20 = 220 and w = 128. Normal 1 has dot
// -0.8, which is clamped, leaving only the ambient.
TEST(LiftedDemo, LightingIsAmbientPlusClampedDiffuse) {
    const dv::DataMap d = dv::vu1Window(2);
    const Vec light = {0.6f, 0.8f, 0, 0}, color = {200, 150, 100, 128}, ambient = {20, 20, 30, 0};
    const std::vector<Vec> normals = {{0.6f, 0.8f, 0, 0}, {0, -1, 0, 0}, {1, 0, 0, 0}, {0.6f, 0.8f, 0, 0}};
    Machine m;
    m.count(d, static_cast<uint32_t>(normals.size()));
    for (uint32_t k = 0; k < normals.size(); ++k) m.put(d.input + k, normals[k]);
    m.put(d.constants + dv::kLightDirection, light);
    m.put(d.constants + dv::kLightColor, color);
    m.put(d.constants + dv::kAmbient, ambient);
    m.call("lift_battle_water_0800");
    for (uint32_t k = 0; k < normals.size(); ++k) {
        SCOPED_TRACE(k);
        float dot = normals[k][0] * light[0] + normals[k][1] * light[1];
        dot = std::max(dot + normals[k][2] * light[2], 0.0f);
        Ints expected;
        for (int i = 0; i < 4; ++i) expected[i] = toFixed(std::min(color[i] * dot + ambient[i], 255.0f), 1);
        expectInts(m.ints(d.output + k), expected);
    }
    EXPECT_EQ(m.ints(d.output + 1), (Ints{20, 20, 30, 0})) << "a normal facing away gets the ambient only";
}

// Center (100, 50) with half-size (4, 2) must give four corners, ordered (−, −), (+, −), (−, +),
// (+, +), with z and w carried through, and one kick.
TEST(LiftedDemo, SpritesBecomeFourCornersAndAreKicked) {
    const dv::DataMap d = dv::vu1Window(0);
    Machine m;
    m.count(d, 1);
    m.put(d.input, {100, 50, 7, 1});
    m.put(d.input + 1, {4, 2, 0, 0});
    m.put(d.constants + dv::kCornerPlusMinus, {1, -1, 0, 0});
    m.put(d.constants + dv::kCornerMinusPlus, {-1, 1, 0, 0});
    m.call("lift_opening_4a6d_0000");
    expectVec(m.get(d.output), {96, 48, 7, 1});
    expectVec(m.get(d.output + 1), {104, 48, 7, 1});
    expectVec(m.get(d.output + 2), {96, 52, 7, 1});
    expectVec(m.get(d.output + 3), {104, 52, 7, 1});
    EXPECT_EQ(m.run.kicks, 1u);
}

// Each lane is a + (b − a) × 0.25, truncated. For example, 0 + 255 × 0.25 = 63.75 gives 63, and
// 200 − 50 = 150.
TEST(LiftedDemo, FadeMixesIntegerColours) {
    const dv::DataMap d = dv::vu1Window(1);
    Machine m;
    m.count(d, 1);
    m.putInts(d.input, {0, 100, 200, 255});
    m.putInts(d.input + 1, {255, 100, 0, 255});
    m.call("lift_opening_4a6d_0100");  // t = 0.25
    EXPECT_EQ(m.ints(d.output), (Ints{63, 100, 150, 255}));
}

// Three independent machines. The projection subroutine result is checked against the host
// transform. The four-subroutine program writes two quadwords per vertex: fixed-point screen xyz
// without a divide, then the diffuse term in x and the clip flag in integer y. The third program
// only multiplies lane by lane by kScale, so w becomes 0.
TEST(LiftedDemo, CallsAndPipelineSubroutinesReturnThroughVi15) {
    {
        SCOPED_TRACE("transform subroutine");
        const dv::DataMap d = dv::vu1Window(0);
        Machine m;
        loadPositions(m, d);
        m.matrix(d, dv::kMatrixA, kProjection);
        m.call("lift_battle_calls_99119dfa_0800");
        for (uint32_t k = 0; k < kPositions.size(); ++k)
            expectVec(m.get(d.output + k), transform(kProjection, kPositions[k]));
    }
    {
        SCOPED_TRACE("four subroutines");
        const dv::DataMap d = dv::vu1Window(0);
        const Vec light = {0, 0, 1, 0};
        Machine m;
        loadPositions(m, d);
        m.matrix(d, dv::kMatrixA, kIdentity);
        m.put(d.constants + dv::kScreenScale, kScale);
        m.put(d.constants + dv::kScreenOffset, kOffset);
        m.put(d.constants + dv::kLightDirection, light);
        m.call("lift_quellmark_49f6_0800");
        for (uint32_t k = 0; k < kPositions.size(); ++k) {
            SCOPED_TRACE(k);
            const Vec p = transform(kIdentity, kPositions[k]);
            Ints screen;
            for (int i = 0; i < 3; ++i) screen[i] = toFixed(p[i] * kScale[i] + kOffset[i], 16);
            expectInts(m.ints(d.output + 2 * k), screen, 3);
            const Vec extra = m.get(d.output + 2 * k + 1);
            EXPECT_FLOAT_EQ(extra[0], std::max(kPositions[k][2] * light[2], 0.0f));
            // For example, position (1, 2, 3, 1) is clipped because 2 > 1, while its diffuse term
            // is max(3 × 1, 0) = 3.
            EXPECT_EQ(m.ints(d.output + 2 * k + 1)[1], clipped(p) ? 1 : 0);
        }
    }
    {
        SCOPED_TRACE("subroutine below the entry");
        const dv::DataMap d = dv::vu1Window(1);
        Machine m;
        loadPositions(m, d);
        m.put(d.constants + dv::kScreenScale, kScale);
        m.call("lift_quellmark_49f6_0600");
        for (uint32_t k = 0; k < kPositions.size(); ++k) {
            Vec expected;
            for (int i = 0; i < 4; ++i) expected[i] = kPositions[k][i] * kScale[i];
            expectVec(m.get(d.output + k), expected);
        }
    }
}

// The three positions must be copied unchanged, and vi5 must end at 0.
TEST(LiftedDemo, StreamStartJumpsIntoTheCopyLoop) {
    const dv::DataMap d = dv::vu1Window(0);
    Machine m;
    loadPositions(m, d);
    m.call("lift_battle_stream_0000");
    for (uint32_t k = 0; k < kPositions.size(); ++k) expectVec(m.get(d.output + k), kPositions[k]);
    EXPECT_EQ(m.run.st.vi[5], 0);
}

TEST(LiftedDemo, InitEntriesFallIntoEachOther) {
    const dv::DataMap d = dv::vu1Window(0);
    Machine m;
    m.count(d, 9);
    m.matrix(d, dv::kMatrixA, kProjection);
    m.matrix(d, dv::kMatrixB, kBend);
    m.put(d.constants + dv::kLightDirection, {1, 2, 3, 4});
    // late is copied before the call and repointed at its own memory, so both machines start from
    // identical data.
    Machine late = m;
    late.run.mem = late.memory.data();
    // The earlier entry must load matrix A into vf4..vf7, B into vf10..vf13, the light into vf14,
    // and the count, input and output addresses into vi5, vi2 and vi3.
    m.call("lift_battle_init_0028");
    for (int c = 0; c < 4; ++c) {
        expectVec(m.vf(4 + c), kProjection[c]);
        expectVec(m.vf(10 + c), kBend[c]);
    }
    expectVec(m.vf(14), {1, 2, 3, 4});
    EXPECT_EQ(m.run.st.vi[5], 9);
    EXPECT_EQ(m.run.st.vi[2], static_cast<int32_t>(d.input));
    EXPECT_EQ(m.run.st.vi[3], static_cast<int32_t>(d.output));

    // The later entry must leave vf4 at zero but still load B's last column and the count.
    late.call("lift_battle_init_0060");
    expectVec(late.vf(4), {0, 0, 0, 0});
    expectVec(late.vf(13), kBend[3]);
    EXPECT_EQ(late.run.st.vi[5], 9);
}

// One machine carries state across three calls. With count 3, the first call stores input + 3 in
// vi6 and in header lane 1, and input + 3 − output in vi7. Next comes a halving pass. Last, header
// lane 0 goes back to 0.
TEST(LiftedDemo, UtilityPrograms) {
    const dv::DataMap d = dv::vu1Window(1);
    Machine m;
    m.count(d, 3);
    m.call("lift_da28_0010");
    EXPECT_EQ(m.run.st.vi[6], static_cast<int32_t>(d.input + 3));
    EXPECT_EQ(m.run.st.vi[7], static_cast<int32_t>(d.input + 3) - static_cast<int32_t>(d.output));
    EXPECT_EQ(m.ints(d.header)[1], static_cast<int32_t>(d.input + 3));
    loadPositions(m, d);
    m.call("lift_da28_0050");  // scale by 0.5
    for (uint32_t k = 0; k < kPositions.size(); ++k) {
        Vec half;
        for (int i = 0; i < 4; ++i) half[i] = kPositions[k][i] * 0.5f;
        expectVec(m.get(d.output + k), half);
    }
    m.call("lift_da28_0000");
    EXPECT_EQ(m.ints(d.header)[0], 0);
}

// The expected results are a lane-by-lane product of xyz, then the cross product of xyz ((−3, 6,
// −3)), then xyz divided by w (3 / 2 = 1.5). Each sets w to 1.
TEST(LiftedDemo, Vu0Helpers) {
    Machine m(dv::kVu0ImageSize);
    m.setVf(1, {1, 2, 3, 0.5f});
    m.setVf(2, {4, 5, 6, 2});
    m.call("vu0_fd5e_0020");
    expectVec(m.vf(3), {4, 10, 18, 1});
    m.call("vu0_fd5e_0030");
    expectVec(m.vf(3), {2 * 6 - 3 * 5, 3 * 4 - 1 * 6, 1 * 5 - 2 * 4, 1});
    m.setVf(1, {3, -6, 1.5f, 2});
    m.setVf(3, {7, 7, 7, 7});  // w must become 1, not stay what it was
    m.call("vu0_fd5e_0050");
    expectVec(m.vf(3), {1.5f, -3, 0.75f, 1});
}

// Window 0 is used for a projection pass, then the projection applied to each kBend column, then
// lane-wise minimum and maximum of the three positions. Window 1 holds two pairs, (input, input +
// 1) and (input + 2, input + 3), which are first blended at t = 0.125, then reduced to xyz dot
// products. For example, 0 + 8 × 0.125 = 1, and 1 × −1 + 2 × 0.5 + 3 × 2 = 6.
TEST(LiftedDemo, Vu0Loops) {
    Machine m(dv::kVu0ImageSize);
    const dv::DataMap w0 = dv::vu0Window(0), w1 = dv::vu0Window(1);
    loadPositions(m, w0);
    m.matrix(w0, dv::kMatrixA, kProjection);
    m.matrix(w0, dv::kMatrixB, kBend);
    m.call("vu0_fd5e_0090");
    for (uint32_t k = 0; k < kPositions.size(); ++k)
        expectVec(m.get(w0.output + k), transform(kProjection, kPositions[k]));
    m.call("vu0_76d2_0000");
    for (uint32_t c = 0; c < 4; ++c) expectVec(m.get(w0.output + c), transform(kProjection, kBend[c]));
    m.call("vu0_76d2_0378");
    expectVec(m.get(w0.output), {-4, -1, -2, 1});
    expectVec(m.get(w0.output + 1), {1, 2, 3, 1});

    m.count(w1, 2);
    m.put(w1.input, {0, 8, -8, 1});
    m.put(w1.input + 1, {8, 0, 8, 1});
    m.put(w1.input + 2, {1, 2, 3, 4});
    m.put(w1.input + 3, {-1, 0.5f, 2, 0});
    m.call("vu0_76d2_0168");  // t = 0.125
    expectVec(m.get(w1.output), {1, 7, -6, 1});
    expectVec(m.get(w1.output + 1), {0.75f, 1.8125f, 2.875f, 3.5f});
    m.call("vu0_76d2_0450");
    EXPECT_FLOAT_EQ(m.get(w1.output)[0], 0 * 8 + 8 * 0 + -8 * 8);
    EXPECT_FLOAT_EQ(m.get(w1.output + 1)[0], -1 + 1 + 6);
}

// ---- the runtime finds every function -----------------------------------------------------------------

struct Row {
    // Points into a table of the object returned by vuDemo.
    const dv::DemoSegment* segment;
    // Chooses the VU0 search in findRegistration.
    bool vu0;
};

// Rows come in VU1, flush, VU0 order, with the two flush segments searched as VU1 code.
std::vector<Row> allRows() {
    const dv::VuDemo& demo = dv::vuDemo();
    std::vector<Row> rows;
    for (const auto* table : {&demo.vu1, &demo.flush})
        for (const dv::DemoSegment& segment : *table) rows.push_back({&segment, false});
    for (const dv::DemoSegment& segment : demo.vu0) rows.push_back({&segment, true});
    return rows;
}

// Each of the 67 functions must be registered at its segment's entry in its completed image, be
// the same pointer as the map's, and run on zeroed memory without throwing or declining.
TEST(LiftedDemo, EveryFunctionIsFoundInItsImageAndRuns) {
    const dv::VuDemo& demo = dv::vuDemo();
    ASSERT_EQ(liftedFunctions().size(), 67u);
    for (const Row& row : allRows()) {
        const std::string& label = row.segment->label;
        SCOPED_TRACE(label);
        const std::vector<uint8_t> image = dv::completeImage(demo.image(row.segment->image));
        const vl::Registration* found = vl::findRegistration(image.data(), image.size(), row.segment->entry, row.vu0);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->fn, liftedFunctions().at(label));
        Machine m(image.size());
        EXPECT_NO_THROW(found->fn(m.run));
        EXPECT_FALSE(m.run.declined);
    }
}

// With everything but its own uploads changed, a VU1 function is still found by its footprint.
TEST(LiftedDemo, Vu1FunctionsAreFoundByFootprintInAnyImage) {
    // The image is filled with 0xA5 except for the segment's own packets. The match must then come
    // from a non-empty footprint. Flipping the low bit of the segment's last byte must find
    // nothing or a different function.
    const dv::VuDemo& demo = dv::vuDemo();
    for (const Row& row : allRows()) {
        if (row.vu0) continue;
        const std::string& label = row.segment->label;
        SCOPED_TRACE(label);
        const dv::DemoImage& source = demo.image(row.segment->image);
        std::vector<uint8_t> image(dv::kVu1ImageSize, 0xA5);
        for (std::size_t piece : row.segment->pieces) {
            const dv::Packet& packet = source.packets[piece];
            std::copy(packet.bytes.begin(), packet.bytes.end(), image.begin() + packet.address);
        }
        const vl::Registration* found = vl::findRegistration(image.data(), image.size(), row.segment->entry, false);
        ASSERT_NE(found, nullptr);
        EXPECT_NE(found->length + found->runCount, 0u) << "found by a footprint";
        EXPECT_EQ(found->fn, liftedFunctions().at(label));
        image[row.segment->last] ^= 1;
        const vl::Registration* changed = vl::findRegistration(image.data(), image.size(), row.segment->entry, false);
        EXPECT_TRUE(changed == nullptr || changed->fn != found->fn) << "a changed last pair is another program";
    }
}

// All 165 observed images must be found at their pc by a registration whose hash is the hash of
// the whole image, and that registration must map to the observed label.
TEST(LiftedDemo, EveryObservedImageFindsItsFunction) {
    const std::vector<dv::Observation> seen = dv::observations(dv::vuDemo());
    ASSERT_EQ(seen.size(), 165u);
    for (const dv::Observation& observation : seen) {
        SCOPED_TRACE(observation.label);
        const auto& image = observation.image;
        const vl::Registration* found = vl::findRegistration(image.data(), image.size(), observation.pc, false);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->hash, vl::imageHash(image.data(), image.size())) << "found by the whole image";
        EXPECT_EQ(found->fn, liftedFunctions().at(observation.label));
    }
}

}  // namespace
}  // namespace verdax::testing
