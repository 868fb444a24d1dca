/*
 * Checks the per-pair timing records and the timing statements built from a lower and an upper
 * instruction word, assembled with the vuasm helpers. pairTiming gives a record whose initializer
 * text, read list and write list are each compared whole. Segment turns the records of an image
 * into stall lines before a pair and ready, horizon and bypass lines after it, pruned by analysis
 * sets that a test fills in by hand. simulateRegion replays a run of pairs and reports issue
 * cycles, external reads and ready times. In the expected lists each VF register takes four
 * indices, lane by lane, VI registers start at 128 and accumulator lanes at 144.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/vu1lift/thrown.h"
#include "tests/vu1lift/vu_asm.h"
#include "vu1lift/segment.h"
#include "vu1lift/timing.h"

using namespace verdax::vu1lift;
using namespace vuasm;
using Lines = std::vector<std::string>;
using Writes = std::vector<std::pair<uint32_t, uint32_t>>;

// A MULx reading vf2 whole and vf3.x reads indices 8 to 11 and 12, and writes the four lanes of
// vf1, indices 4 to 7, each ready 4 cycles after issue.
TEST(VuTiming, WorkedMulxInitializer) {
    const PairTiming t = pairTiming(NOP(), up("MULx", XYZW, 1, 2, 3));
    EXPECT_EQ(timingInitializer(t),
              "{{2, 3, 0, 0}, {15, 8, 0, 0}, 0x0000, 0x0000, 0, 0, {0, 1}, {0, 15}, {0, 4}, 0, 4, 0, 0}");
    EXPECT_EQ(t.reads, (std::vector<uint32_t>{8, 9, 10, 11, 12}));
    EXPECT_EQ(t.writes, (Writes{{4, 4}, {5, 4}, {6, 4}, {7, 4}}));
}

TEST(VuTiming, PairRecords) {
    // Each case holds a label, the pair, the expected initializer text, the read indices in the
    // order pairTiming lists them, and the writes as index and cycles until ready, the same count
    // timingEnd adds to cyc.
    struct Case {
        const char* what;
        uint32_t lower, upper;
        const char* initializer;
        std::vector<uint32_t> reads;
        Writes writes;
    } cases[] = {
        {"MOVE beside an upper write of the same register: the upper write wins",
         MOVE(XYZW, 5, 6),
         up("ADD", XYZW, 5, 1, 2),
         "{{1, 2, 6, 0}, {15, 15, 15, 0}, 0x0000, 0x0000, 0, 0, {0, 5}, {0, 15}, {0, 4}, 4, 4, 0, 0}",
         {4, 5, 6, 7, 8, 9, 10, 11, 24, 25, 26, 27},
         {{20, 4}, {21, 4}, {22, 4}, {23, 4}}},
        {"LQI: VF after 4 cycles, the incremented VI after 1",
         LQI(X | Y, 7, 3),
         NOPu(),
         "{{0, 0, 0, 0}, {0, 0, 0, 0}, 0x0008, 0x0008, 0, 0, {7, 0}, {12, 0}, {4, 0}, 1, 4, 3, 32}",
         {131},
         {{28, 4}, {29, 4}, {131, 1}}},
        {"ADDAx writes the accumulator lanes",
         NOP(),
         ups("ADDAx", X | W, 2, 3),
         "{{2, 3, 0, 0}, {9, 8, 0, 0}, 0x0000, 0x0000, 0, 9, {0, 0}, {0, 0}, {0, 0}, 0, 1, 0, 0}",
         {8, 11, 12},
         {{144, 1}, {147, 1}}},
        {"MADD reads the accumulator, lower LQ writes another register",
         LQ(Z, 9, 4, 2),
         up("MADD", Y, 1, 2, 3),
         "{{2, 3, 0, 0}, {4, 4, 0, 0}, 0x0010, 0x0000, 4, 0, {9, 1}, {2, 4}, {4, 4}, 4, 4, 0, 0}",
         {9, 13, 132, 145},
         {{38, 4}, {5, 4}}},
        {"I bit: the lower word is a constant",
         0x3F800000u,
         withI(NOPu()),
         "{{0, 0, 0, 0}, {0, 0, 0, 0}, 0x0000, 0x0000, 0, 0, {0, 0}, {0, 0}, {0, 0}, 0, 0, 0, 0}",
         {},
         {}},
        {"DIV",
         DIV(4, lx, 5, ly),
         NOPu(),
         "{{4, 5, 0, 0}, {8, 4, 0, 0}, 0x0000, 0x0000, 0, 0, {0, 0}, {0, 0}, {0, 0}, 7, 0, 0, 1}",
         {16, 21},
         {}},
        {"WAITQ",
         WAITQ(),
         NOPu(),
         "{{0, 0, 0, 0}, {0, 0, 0, 0}, 0x0000, 0x0000, 0, 0, {0, 0}, {0, 0}, {0, 0}, 0, 0, 0, 5}",
         {},
         {}},
        {"XGKICK",
         XGKICK(6),
         NOPu(),
         "{{0, 0, 0, 0}, {0, 0, 0, 0}, 0x0040, 0x0000, 0, 0, {0, 0}, {0, 0}, {0, 0}, 2, 0, 0, 16}",
         {134},
         {}},
        {"WAITP",
         WAITP(),
         NOPu(),
         "{{0, 0, 0, 0}, {0, 0, 0, 0}, 0x0000, 0x0000, 0, 0, {0, 0}, {0, 0}, {0, 0}, 0, 0, 0, 10}",
         {},
         {}},
        {"IADD with lowest written register",
         IADD(3, 1, 2),
         NOPu(),
         "{{0, 0, 0, 0}, {0, 0, 0, 0}, 0x0006, 0x0008, 0, 0, {0, 0}, {0, 0}, {0, 0}, 1, 1, 3, 32}",
         {129, 130},
         {{131, 1}}},
    };
    // SCOPED_TRACE tags a failure with the case label, because one test checks every case in this
    // loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PairTiming t = pairTiming(c.lower, c.upper);
        EXPECT_EQ(timingInitializer(t), c.initializer);
        EXPECT_EQ(t.reads, c.reads);
        EXPECT_EQ(t.writes, c.writes);
    }
}

// Emitted text for one pair of each kind: a plain MULx, an LQI with a VI write, a NOP pair, the
// FDIV waits, XGKICK, and two EFU pairs that must throw.
TEST(VuTiming, BeginAndEndLines) {
    Program p;
    p.pair(NOP(), up("MULx", XYZW, 1, 2, 3))  // 0000
        .pair(LQI(XYZW, 7, 3), NOPu())        // 0008
        .pair(NOP(), NOPu())                  // 0010
        .pair(DIV(4, lx, 5, ly), NOPu())      // 0018
        .pair(XGKICK(6), NOPu())              // 0020
        .pair(ESADD(4), NOPu())               // 0028
        .pair(WAITP(), NOPu())                // 0030
        .pair(RSQRT(4, lx, 5, ly), NOPu())    // 0038
        .pair(WAITQ(), NOPu());               // 0040
    Segment s(p.image);

    // Begin takes the latest ready time over every read, starting from cyc, and stalls only when
    // that time lies ahead of cyc.
    EXPECT_EQ(s.timingBegin(0x0000),
              (Lines{"    { uint64_t r_ = cyc; r_ = rdy[8] > r_ ? rdy[8] : r_; r_ = rdy[9] > r_ ? rdy[9] : r_; "
                     "r_ = rdy[10] > r_ ? rdy[10] : r_; r_ = rdy[11] > r_ ? rdy[11] : r_; "
                     "r_ = rdy[12] > r_ ? rdy[12] : r_; if (r_ > cyc) vl::LiftAccess::stall(c, cyc, r_); }"}));
    // End sets each write's ready time, raises hz when cyc + 4 is beyond it, clears the branch
    // bypass and ticks.
    EXPECT_EQ(
        s.timingEnd(0x0000),
        (Lines{"    rdy[4] = cyc + 4; rdy[5] = cyc + 4; rdy[6] = cyc + 4; rdy[7] = cyc + 4;",
               "    if (cyc + 4 > hz) hz = cyc + 4;", "    bbValid = false;", "    vl::LiftAccess::tick(c, cyc);"}));

    // LQI reads vi3 (index 131) and saves its value in ov before the pair runs; its end then
    // stores that value in bbVal for register 3, and vi3 is ready again after 1 cycle.
    EXPECT_EQ(s.timingBegin(0x0008),
              (Lines{"    { uint64_t r_ = cyc; r_ = rdy[131] > r_ ? rdy[131] : r_; if (r_ > cyc) "
                     "vl::LiftAccess::stall(c, cyc, r_); }",
                     "    ov = vi[3];"}));
    EXPECT_EQ(
        s.timingEnd(0x0008),
        (Lines{"    rdy[28] = cyc + 4; rdy[29] = cyc + 4; rdy[30] = cyc + 4; rdy[31] = cyc + 4; rdy[131] = cyc + 1;",
               "    if (cyc + 4 > hz) hz = cyc + 4;", "    bbValid = true; bbReg = 3; bbVal = ov;",
               "    vl::LiftAccess::tick(c, cyc);"}));

    // A pair with no reads or writes needs no begin lines, but its end still clears the bypass and
    // ticks.
    EXPECT_EQ(s.timingBegin(0x0010), Lines{});
    EXPECT_EQ(s.timingEnd(0x0010), (Lines{"    bbValid = false;", "    vl::LiftAccess::tick(c, cyc);"}));

    // DIV, RSQRT and WAITQ each end their begin lines with the FDIV wait, and XGKICK ends its
    // begin lines with the kick wait.
    EXPECT_EQ(s.timingBegin(0x0018).back(), "    vl::LiftAccess::fdivWait(c, cyc);");
    EXPECT_EQ(s.timingBegin(0x0038).back(), "    vl::LiftAccess::fdivWait(c, cyc);");
    EXPECT_EQ(s.timingBegin(0x0040), Lines{"    vl::LiftAccess::fdivWait(c, cyc);"});
    EXPECT_EQ(s.timingBegin(0x0020).back(), "    vl::LiftAccess::kickWait(c, cyc);");
    // ESADD and WAITP are EFU work and are refused; 0x4000 lies outside the image and a pair read
    // at 0x3FFC falls outside it too. Each message prints the pc as four hex digits.
    EXPECT_EQ(thrown([&] { s.timingBegin(0x0028); }), "EFU timing at 0028 is not supported by the lifter");
    EXPECT_EQ(thrown([&] { s.timingBegin(0x0030); }), "EFU timing at 0030 is not supported by the lifter");
    EXPECT_EQ(thrown([&] { s.timingBegin(0x4000); }), "VU code read outside the image at 4000");
    EXPECT_EQ(thrown([&] { s.timingEnd(0x3FFC); }), "VU code read outside the image at 3ffc");

    // Every timingBegin that got past its checks is listed, in call order.
    std::vector<uint32_t> listed;
    // Only timingBegin calls that returned appear: the EFU pcs and the out-of-image reads are
    // absent, and 0x0020 comes last because it was asked for last.
    for (const auto& entry : s.timingList) listed.push_back(entry.first);
    EXPECT_EQ(listed, (std::vector<uint32_t>{0x0000, 0x0008, 0x0010, 0x0018, 0x0038, 0x0040, 0x0020}));
}

TEST(VuTiming, AnalysesPruneTimingStatements) {
    Program p;
    p.pair(LQI(XYZW, 7, 3), up("MULx", X | Y, 1, 2, 3));
    Segment s(p.image);
    // readyKnown marks reads at pc 0 whose stall checks can go, deadReadyWrites drops the ready
    // assignments for the listed indices at that pc, and horizonSkip drops the hz update there.
    s.readyKnown[0] = {8, 9, 131};
    s.deadReadyWrites = {{0, 28}, {0, 131}, {0, 5}};
    s.horizonSkip = {0};
    // Of the reads 8, 9, 12 and 131 only 12 is not known ready, so one stall term remains; the ov
    // save is kept.
    EXPECT_EQ(s.timingBegin(0),
              (Lines{"    { uint64_t r_ = cyc; r_ = rdy[12] > r_ ? rdy[12] : r_; if (r_ > cyc) "
                     "vl::LiftAccess::stall(c, cyc, r_); }",
                     "    ov = vi[3];"}));
    // Writes 28, 131 and 5 are dropped; vf7 y, z and w (29 to 31) and vf1.x (4) stay, the lower
    // pair's writes first, and there is no hz line.
    EXPECT_EQ(s.timingEnd(0),
              (Lines{"    rdy[29] = cyc + 4; rdy[30] = cyc + 4; rdy[31] = cyc + 4; rdy[4] = cyc + 4;",
                     "    bbValid = true; bbReg = 3; bbVal = ov;", "    vl::LiftAccess::tick(c, cyc);"}));
    s.readyKnown[0] = {8, 9, 12, 131};
    // With every read known ready, begin keeps only the ov save.
    EXPECT_EQ(s.timingBegin(0), Lines{"    ov = vi[3];"});
}

TEST(VuTiming, SimulateRegion) {
    Program p;
    p.pair(NOP(), up("ADD", XYZW, 1, 2, 3))   // 0000 writes vf1 after 4
        .pair(NOP(), up("MULx", X, 4, 1, 5))  // 0008 reads vf1.x: waits until 4
        .pair(IADDIU(2, 0, 7), NOPu())        // 0010 VI write latency 1
        .pair(IADD(3, 2, 2), NOPu());         // 0018 reads vi2 written at 5
    Segment s(p.image);
    // vf1.x (4) is ready at 4, so MULx issues at 4, and the total is the last issue plus one, 5.
    // External reads are values read before anything in the region writes them, paired with the
    // cycle of the read: vf2 and vf3 at 0 and vf5.x (20) at 4. vf4.x (16) is ready at 4 + 4 = 8,
    // which is also the horizon.
    const Simulation two = s.simulateRegion({0x0000, 0x0008});
    EXPECT_EQ(two.issueCycles, (std::vector<int32_t>{0, 4}));
    EXPECT_EQ(two.totalCycles, 5);
    EXPECT_EQ(
        two.externalReads,
        (std::map<uint32_t, int32_t>{{8, 0}, {9, 0}, {10, 0}, {11, 0}, {12, 0}, {13, 0}, {14, 0}, {15, 0}, {20, 4}}));
    EXPECT_EQ(two.readyTimes, (std::map<uint32_t, int32_t>{{4, 4}, {5, 4}, {6, 4}, {7, 4}, {16, 8}}));
    EXPECT_EQ(two.horizon, 8);

    // IADDIU issues at 5 and its vi2 (130) is ready at 6, when IADD issues; vi3 (131) is then
    // ready at 7. vi2 is written inside the region, so it counts as no external read.
    const Simulation four = s.simulateRegion({0x0000, 0x0008, 0x0010, 0x0018});
    EXPECT_EQ(four.issueCycles, (std::vector<int32_t>{0, 4, 5, 6}));
    EXPECT_EQ(four.totalCycles, 7);
    EXPECT_EQ(four.readyTimes.at(130), 6);
    EXPECT_EQ(four.readyTimes.at(131), 7);
    EXPECT_FALSE(four.externalReads.count(130));

    // An empty region runs 0 cycles and has no horizon; the pair at 0x0028, past the four written
    // ones, has no horizon either.
    const Simulation none = s.simulateRegion({});
    EXPECT_EQ(none.totalCycles, 0);
    EXPECT_FALSE(none.horizon.has_value());
    EXPECT_FALSE(s.simulateRegion({0x0010 + 0x0010 + 8}).horizon.has_value());
}
