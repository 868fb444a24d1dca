// The VU interpreter the game's conformance part trusts agrees with the host reference's code for the programs the
// scenes run: two oracles written apart, one from the instruction descriptions, one from the programs' listings.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "demo/reference/host_vu.h"
#include "demo/vu/demo_vu.h"
#include "demo/vu/vu_asm.h"
#include "vu_interpreter.h"
#include "vu_work.h"

namespace verdax::testing {
namespace {

using namespace verdax::game;

std::vector<uint8_t> taskImage(const VuTask& task) {
    for (const demo::vu::DemoImage& image : demo::vu::vuDemo().images)
        if (image.vu0 == task.vu0 && image.prefix == task.keyPrefix) return demo::vu::completeImage(image);
    return {};
}

TEST(VuInterpreter, ComputesWhatTheHostCodeOfEverySceneProgramComputes) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-40.0f, 40.0f);
    for (int t = 0; t < kVuTaskCount; ++t) {
        const VuTask& task = vuTask(t);
        const std::vector<uint8_t> image = taskImage(task);
        ASSERT_FALSE(image.empty()) << task.name;
        const DataWindow d = task.vu0 ? vu0Window(task.window) : vu1Window(task.window);
        for (uint32_t count : {1u, 5u, 12u}) {
            std::vector<uint8_t> data(task.vu0 ? kVu0DataSize : kVu1DataSize, 0);
            for (uint32_t q = d.input; q < d.constants + 16 && q < data.size() / 16; ++q) {
                const float v[4] = {value(random), value(random), value(random), value(random)};
                putVector(data.data(), q, v);
            }
            const uint32_t header[4] = {count, 0, 0, 0};
            putWords(data.data(), d.header, header);
            std::vector<uint8_t> host = data, interpreted = data;

            reference::HostVu hostVu;
            std::string error;
            ASSERT_TRUE(hostVu.run(t, host.data(), error)) << task.name << ": " << error;
            VuMachine m;
            m.vf[0][3] = 1.0f;
            m.pc = task.pc;
            ASSERT_TRUE(interpretVu(m, image.data(), image.size(), interpreted.data(), task.vu0, ~0u, error))
                << task.name << ": " << error;
            for (size_t at = 0; at < host.size(); at += 4)
                ASSERT_EQ(std::memcmp(host.data() + at, interpreted.data() + at, 4), 0)
                    << task.name << ", " << count << " elements: data memory differs at byte " << at;
        }
    }
}

// Cycles worked out by hand from the instruction descriptions: a pair issues one cycle after the one before, or
// when the lanes it reads are ready; FMAC and load results are ready 4 cycles after they issue, integer results 1;
// a division reaches Q 7 cycles after it issues and WAITQ waits for it.
struct PairWords {
    uint32_t lower;
    uint32_t upper = vuasm::NOPu();
};

TEST(VuInterpreter, CountsCyclesAsTheInstructionDescriptionsGiveThem) {
    using namespace vuasm;
    struct Case {
        const char* what;
        std::vector<PairWords> pairs;  // an E-bit NOP pair and its slot follow
        void (*start)(VuMachine&);
        uint64_t cycle;
        void (*expect)(const VuMachine&);
    } cases[] = {
        {"a reader waits for an FMAC result",
         {{NOP(), up("ADD", XYZW, 1, 2, 3)}, {NOP(), up("MUL", XYZW, 4, 1, 1)}},
         nullptr,
         7,
         [](const VuMachine& m) {
             EXPECT_EQ(m.horizon, 8u);
             EXPECT_EQ(m.ready[4 * 4 + 0], 8u);
             EXPECT_EQ(m.vf[4][0], 25.0f);
         }},
        {"WAITQ waits for the division, which reaches Q after 7 cycles",
         {{DIV(0, lw, 1, lw)}, {WAITQ()}, {NOP(), up("MULq", XYZW, 2, 3)}},
         nullptr,
         11,
         [](const VuMachine& m) {
             EXPECT_EQ(m.vf[2][0], 1.5f);
             EXPECT_EQ(m.q, 0.5f);
             EXPECT_FALSE(m.qComing);
         }},
        {"without WAITQ the next pair reads the Q from before",
         {{DIV(0, lw, 1, lw)}, {NOP(), up("MULq", XYZW, 2, 3)}},
         nullptr,
         4,
         [](const VuMachine& m) {
             EXPECT_EQ(m.vf[2][0], 9.0f);
             EXPECT_TRUE(m.qComing);
             EXPECT_EQ(m.qAt, 7u);
             EXPECT_EQ(m.qNext, 0.5f);
         }},
        {"an integer load waits 4 cycles, an integer result 1",
         {{ILW(X, 1, 0, 0)}, {IADD(2, 1, 1)}, {IADD(3, 2, 2)}},
         nullptr,
         8,
         [](const VuMachine& m) { EXPECT_EQ(m.ready[128 + 3], 6u); }},
        {"a lane still on its way from before the run",
         {{NOP(), up("ADD", X, 1, 2, 3)}},
         [](VuMachine& m) { m.ready[4 * 2 + 0] = 10; },
         13,
         nullptr},
        {"a lane the pair does not read does not hold it up",
         {{NOP(), up("ADD", X, 1, 2, 3)}},
         [](VuMachine& m) { m.ready[4 * 2 + 1] = 10; },
         3,
         nullptr},
        {"a division from before the run arrives at its cycle",
         {{NOP()}, {NOP()}, {NOP(), up("MULq", X, 2, 3)}, {NOP(), up("MULq", Y, 2, 3)}},
         [](VuMachine& m) {
             m.qComing = true;
             m.qNext = 5.0f;
             m.qAt = 3;
         },
         6,
         [](const VuMachine& m) {
             EXPECT_EQ(m.vf[2][0], 9.0f);
             EXPECT_EQ(m.vf[2][1], 15.0f);
         }},
        {"WAITQ waits for a division from before the run",
         {{WAITQ()}},
         [](VuMachine& m) {
             m.qComing = true;
             m.qNext = 5.0f;
             m.qAt = 9;
         },
         12,
         [](const VuMachine& m) { EXPECT_EQ(m.q, 5.0f); }},
        {"beside an upper write to the same register the lower write is dropped, lanes and readiness",
         {{MOVE(W, 1, 0), up("ADD", XYZ, 1, 2, 3)}},
         nullptr,
         3,
         [](const VuMachine& m) {
             EXPECT_EQ(m.vf[1][3], 2.0f);
             EXPECT_EQ(m.ready[4 * 1 + 3], 0u);
             EXPECT_EQ(m.ready[4 * 1 + 0], 4u);
         }},
        {"an integer result a branch right after would not see yet",
         {{NOP()}, {IADDIU(4, 0, 9)}},
         nullptr,
         4,
         [](const VuMachine& m) {
             // The E-bit pair is the last: nothing is left for a branch after it.
             EXPECT_FALSE(m.branchOld);
         }},
    };
    for (const Case& c : cases) {
        Program p(4096);
        for (const PairWords& words : c.pairs) p.pair(words.lower, words.upper);
        p.pair(NOP(), withE(NOPu())).pair(NOP());
        VuMachine m;
        m.vf[0][3] = 1.0f;
        for (int l = 0; l < 4; ++l) {
            m.vf[1][l] = l == 3 ? 2.0f : 1.0f;  // w: the divisor of the division cases
            m.vf[2][l] = 2.0f;
            m.vf[3][l] = 3.0f;
        }
        m.q = 3.0f;
        if (c.start) c.start(m);
        std::vector<uint8_t> data(kVu0DataSize, 0);
        std::string error;
        ASSERT_TRUE(interpretVu(m, p.image.data(), p.image.size(), data.data(), true, ~0u, error))
            << c.what << ": " << error;
        EXPECT_EQ(m.cycle, c.cycle) << c.what;
        if (c.expect) {
            SCOPED_TRACE(c.what);
            c.expect(m);
        }
    }

    // The last pair's integer result is left for a branch after the program: its register and old value.
    Program p(4096);
    p.pair(NOP(), withE(NOPu())).pair(IADDIU(4, 0, 9));
    VuMachine m;
    m.vi[4] = 21;
    std::vector<uint8_t> data(kVu0DataSize, 0);
    std::string error;
    ASSERT_TRUE(interpretVu(m, p.image.data(), p.image.size(), data.data(), true, ~0u, error)) << error;
    EXPECT_TRUE(m.branchOld);
    EXPECT_EQ(m.branchReg, 4u);
    EXPECT_EQ(m.branchValue, 21u);
    EXPECT_EQ(m.vi[4], 9u);

    // A branch right after the pair that counts vi5 down to 0 still sees 1, and is taken; one pair later it sees 0.
    for (bool right : {true, false}) {
        Program b(4096);
        b.pair(IADDI(5, 5, -1));
        if (!right) b.pair(NOP());
        b.pair(IBGTZ(5, b.to(0x40))).pair(NOP());
        b.pair(NOP(), withE(NOPu())).pair(NOP());  // not taken: ends here
        b.org(0x40).pair(NOP(), withE(NOPu())).pair(NOP());
        VuMachine k;
        k.vi[5] = 1;
        ASSERT_TRUE(interpretVu(k, b.image.data(), b.image.size(), data.data(), true, ~0u, error)) << error;
        EXPECT_EQ(k.pc, right ? 0x50u : 0x30u) << (right ? "right after" : "a pair later");
        EXPECT_EQ(k.vi[5], 0u);
    }
}

// Flags worked out by hand from the instruction descriptions. MAC flag: zero, sign, underflow and overflow nibbles,
// lane x the top bit of each, clear for lanes the operation does not write; status flag: Z S U O (the OR over the
// lanes of the last FMAC operation), I D (the last division, when it reaches Q), their sticky copies in bits 6-11.
TEST(VuInterpreter, SetsTheFlagsAsTheInstructionDescriptionsGiveThem) {
    using namespace vuasm;
    struct Case {
        const char* what;
        std::vector<PairWords> pairs;  // an E-bit NOP pair and its slot follow
        uint32_t startMac, startStatus;
        uint32_t mac, status;
    } cases[] = {
        {"zeros of both signs, a negative lane and an overflow to the largest number",
         {{NOP(), up("ADD", XYZW, 5, 1, 2)}}, 0, 0, 0x104A, 0x2CB},
        {"products too small for the range become signed zeros; lanes not written read clear",
         {{NOP(), up("MUL", XY, 5, 3, 4)}}, 0xFFFF, 0, 0x0C4C, 0x1C7},
        {"a later operation replaces the MAC flag and the current bits, the sticky ones keep the earlier",
         {{NOP(), up("ADD", XYZW, 5, 1, 2)}, {NOP(), up("ADD", X, 6, 2, 2)}}, 0, 0, 0x0080, 0x2C2},
        {"the flags of an operation on vf0 and on the accumulator count",
         {{NOP(), up("SUB", XYZW, 0, 1, 1)}, {NOP(), ups("MULA", X, 3, 4)}}, 0, 0, 0x0808, 0x145},
        {"the outer product writes x, y, z",
         {{NOP(), ups("OPMULA", XYZ, 6, 6)}, {NOP(), up("OPMSUB", XYZ, 5, 6, 6)}}, 0xFFFF, 0, 0x000E, 0x041},
        {"MAX, MINI, ABS, FTOI, ITOF, CLIP and the lower moves keep the flags they find",
         {{MOVE(XYZW, 5, 1), up("MAX", XYZW, 6, 1, 2)},
          {MR32(XYZW, 7, 1), up("MINI", XYZW, 8, 1, 2)},
          {NOP(), ups("ABS", XYZW, 1, 9)},
          {NOP(), ups("FTOI0", XYZW, 1, 10)},
          {NOP(), ups("ITOF0", XYZW, 1, 11)},
          {NOP(), ups("CLIP", XYZ, 1, 2)}},
         0x1234, 0x555, 0x1234, 0x555},
        {"0/0 sets invalid when the result reaches Q", {{DIV(0, lx, 0, lx)}, {WAITQ()}}, 0, 0, 0, 0x410},
        {"x/0 sets divide by zero", {{DIV(0, lw, 0, lx)}, {WAITQ()}}, 0, 0x00F, 0, 0x82F},
        {"a division that raises neither clears both, not their sticky copies",
         {{DIV(0, lx, 0, lx)}, {WAITQ()}, {DIV(0, lw, 0, lx)}, {WAITQ()}, {DIV(0, lw, 6, lx)}, {WAITQ()}}, 0, 0, 0,
         0xC00},
        {"a division still on its way has set nothing yet", {{DIV(0, lx, 0, lx)}}, 0, 0x020, 0, 0x020},
    };
    for (const Case& c : cases) {
        Program p(4096);
        for (const PairWords& words : c.pairs) p.pair(words.lower, words.upper);
        p.pair(NOP(), withE(NOPu())).pair(NOP());
        VuMachine m;
        const float values[][4] = {{1.0f, -2.0f, 0.0f, 3e38f}, {-1.0f, 0.0f, -0.0f, 3e38f},
                                   {1e-30f, -1e-20f, 5.0f, 5.0f}, {1e-30f, 1e-20f, 5.0f, 5.0f},
                                   {}, {1.0f, 2.0f, 3.0f, 4.0f}};
        std::memcpy(m.vf[1], values, sizeof values);
        m.vf[0][3] = 1.0f;
        m.mac = c.startMac;
        m.status = c.startStatus;
        std::vector<uint8_t> data(kVu0DataSize, 0);
        std::string error;
        ASSERT_TRUE(interpretVu(m, p.image.data(), p.image.size(), data.data(), true, ~0u, error))
            << c.what << ": " << error;
        EXPECT_EQ(m.mac, c.mac) << c.what;
        EXPECT_EQ(m.status, c.status) << c.what;
    }
}

// A loop that runs its body three times reaches its head three times; a delay slot (of the loop's branch, taken or
// not, and of the end) is part of its pair, so it never counts, and a run stopped at the second look at the head has
// run the body once, with the cycles of that far.
TEST(VuInterpreter, CountsAndStopsAtMarkedPairs) {
    using namespace vuasm;
    Program p(4096);
    p.pair(IADDIU(5, 0, 3));
    p.pair(IADDI(5, 5, -1)).pair(NOP()).pair(IBGTZ(5, p.to(0x08))).pair(NOP());
    p.pair(NOP(), withE(NOPu())).pair(NOP());
    for (uint32_t stopAt : {0u, 2u}) {
        std::vector<uint8_t> data(kVu0DataSize, 0);
        std::string error;
        VuMachine m;
        VuMarks marks{{0x08, 0x20, 0x30}, stopAt, 0};
        ASSERT_TRUE(interpretVu(m, p.image.data(), p.image.size(), data.data(), true, ~0u, error, nullptr, &marks))
            << error;
        EXPECT_EQ(marks.reached, stopAt ? 2u : 3u);
        EXPECT_EQ(m.pc, stopAt ? 0x08u : 0x38u);
        EXPECT_EQ(m.vi[5], stopAt ? 2u : 0u);
        // One pair a cycle, none waiting: vi5 is ready a cycle after it is written.
        EXPECT_EQ(m.cycle, stopAt ? 5u : 15u);
    }
}

TEST(VuInterpreter, RefusesWhatItDoesNotKnowAndProgramsThatDoNotEnd) {
    std::vector<uint8_t> image(4096, 0);
    const uint32_t unknownLower = 0x7Fu << 25, nopUpper = 0x000002FFu;  // opcode 0x7F has no instruction
    std::memcpy(image.data(), &unknownLower, 4);
    std::memcpy(image.data() + 4, &nopUpper, 4);
    std::vector<uint8_t> data(kVu0DataSize, 0);
    VuMachine m;
    std::string error;
    EXPECT_FALSE(interpretVu(m, image.data(), image.size(), data.data(), true, ~0u, error));
    EXPECT_NE(error.find("unknown lower operation"), std::string::npos) << error;

    // B to itself with a NOP pair in its delay slot: never reaches an E bit.
    const uint32_t branchToSelf = 0x20u << 25 | (0x7FFu & static_cast<uint32_t>(-1)), nopLower = 0x8000033Cu;
    std::memcpy(image.data(), &branchToSelf, 4);
    std::memcpy(image.data() + 8, &nopLower, 4);
    std::memcpy(image.data() + 12, &nopUpper, 4);
    m = VuMachine{};
    error.clear();
    EXPECT_FALSE(interpretVu(m, image.data(), image.size(), data.data(), true, ~0u, error));
    EXPECT_NE(error.find("did not end"), std::string::npos) << error;
}

}  // namespace
}  // namespace verdax::testing
