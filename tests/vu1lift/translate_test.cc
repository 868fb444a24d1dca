/*
 * Checks the C++ text the lifter writes for whole segments of assembled VU code, mostly through
 * the lift helper, which returns the text as lines. Tests find lines by their exact text and
 * compare positions, so the order of statements, labels and delay slots is part of what is
 * checked. The preamble loads VU state into locals, a try block holds the lines of each pair, and
 * the tail writes the locals back. The static-region tests also call staticRegionBlock directly
 * with a hand-built Simulation, and unsupported or unprovable input is checked by the exact
 * message thrown.
 */
#include <gtest/gtest.h>

#include "tests/vu1lift/lift_helpers.h"
#include "tests/vu1lift/thrown.h"
#include "vu1lift/region.h"

using namespace verdax::vu1lift;
using namespace vuasm;

// Two pairs with an E bit at 0x0000 give the full text: one zero timing record per pair, the state
// loads, a tick per pair, the delay slot at 0x0008, then pc 0x0010 and the write-back.
TEST(VuTranslate, TwoPairNopSegmentWhole) {
    Program p;
    p.pair(NOP(), withE(NOPu())).pair(NOP(), NOPu());
    // In the expected text brvi reads a VI register for a branch: vi0 gives 0, and the register
    // held in the bypass gives bbVal. checkpoint writes state back and throws ResetCanceled when a
    // reset is requested. The catch records that case, and after the write-back the exception is
    // thrown again.
    const Lines expected = {
        "void f(vl::Run &c)",
        "{",
        "    using namespace vl;",
        "    static const uint16_t kPcs[] = {0x0000, 0x0008};",
        "    static const VuLiftTiming kTiming[] = {",
        "        {{0, 0, 0, 0}, {0, 0, 0, 0}, 0x0000, 0x0000, 0, 0, {0, 0}, {0, 0}, {0, 0}, 0, 0, 0, 0},",
        "        {{0, 0, 0, 0}, {0, 0, 0, 0}, 0x0000, 0x0000, 0, 0, {0, 0}, {0, 0}, {0, 0}, 0, 0, 0, 0}",
        "    };",
        "    static std::atomic<int> s_timingState{0};",
        "    if (!vl::LiftAccess::validate(c, kTiming, kPcs, 2u, s_timingState, \"f\")) { c.declined = true; return; }",
        "    vl::checkReset(c);",
        "    alignas(16) V vf[32];",
        "    for (int i = 0; i < 32; ++i) vf[i] = _mm_loadu_ps(c.st.vf[i]);",
        "    int32_t vi[16];",
        "    for (int i = 0; i < 16; ++i) vi[i] = c.st.vi[i];",
        "    V acc = _mm_loadu_ps(c.st.acc);",
        "    V shadow_vf = _mm_setzero_ps();",
        "    float i_reg = c.st.i;",
        "    Flags fl{ c.st.status & 0xFu, c.st.mac, (c.st.status >> 6) & 0x3Fu };",
        "    uint32_t lastMac = 0, lastCur = 0, sticky6 = 0; bool anyFmac = false;",
        "    uint8_t *mem = c.mem;",
        "    uint64_t *rdy = vl::LiftAccess::readyTable(c);",
        "    uint64_t cyc = vl::LiftAccess::cycle(c), hz = 0;",
        "    bool bbValid = false; uint8_t bbReg = 0; int32_t bbVal = 0, ov = 0;",
        "    auto brvi = [&](int r) -> int32_t { return r == 0 ? 0 : ((bbValid && bbReg == r) ? bbVal : vi[r]); };",
        "    auto checkpoint = [&] { if (!vl::resetRequested()) return;",
        "        for (int n = 1; n < 32; ++n) _mm_storeu_ps(c.st.vf[n], vf[n]);",
        "        for (int n = 1; n < 16; ++n) c.st.vi[n] = vi[n];",
        "        _mm_storeu_ps(c.st.acc, acc);",
        "        if (anyFmac) { c.st.mac = lastMac; c.st.status = (c.st.status & 0xFF0u) | lastCur | (sticky6 << 6); }",
        "        c.st.i = i_reg; vl::LiftAccess::leave(c, cyc, hz, bbValid, bbReg, bbVal); throw vl::ResetCanceled{}; "
        "};",
        "    bool resetCanceled = false;",
        "    try {",
        "",
        "    // 0000",
        "    bbValid = false;",
        "    vl::LiftAccess::tick(c, cyc);",
        "    // 0008: delay slot for e-bit at 0000",
        "    bbValid = false;",
        "    vl::LiftAccess::tick(c, cyc);",
        "    c.st.pc = 0x0010;",
        "    goto done;",
        "done:;",
        "    } catch (const vl::ResetCanceled &) { resetCanceled = true; }",
        "    vl::LiftAccess::leave(c, cyc, hz, bbValid, bbReg, bbVal);",
        "    for (int i = 1; i < 32; ++i) _mm_storeu_ps(c.st.vf[i], vf[i]);",
        "    c.st.vf[0][0] = 0.0f; c.st.vf[0][1] = 0.0f; c.st.vf[0][2] = 0.0f; c.st.vf[0][3] = 1.0f;",
        "    for (int i = 1; i < 16; ++i) c.st.vi[i] = vi[i];",
        "    c.st.vi[0] = 0;",
        "    _mm_storeu_ps(c.st.acc, acc);",
        "    c.st.i = i_reg;",
        "    if (anyFmac) { c.st.mac = lastMac; c.st.status = (c.st.status & 0xFF0u) | lastCur | (sticky6 << 6); }",
        "    if (resetCanceled) throw vl::ResetCanceled{};",
        "}",
    };
    EXPECT_EQ(lift(p), expected);
    EXPECT_EQ(translateSegment(p.image, 0, "f", true).back(), '}') << "no newline after the final brace";
}

TEST(VuTranslate, EntryAboveTheLowestPcJumpsToItsLabel) {
    Program p;
    p.pair(NOP(), withE(NOPu())).pair(NOP());      // 0000, 0008
    p.pair(IBEQ(0, 0, p.to(0x0000))).pair(NOP());  // 0010 entry, branches back
    // The entry 0x0010 lies above pc 0x0000, so the try block opens with a jump to the entry's
    // label. Branch targets get labels too, and each label is followed by a checkpoint call.
    const Lines lines = lift(p, 0x0010);
    const long start = lineIndex(lines, "    try {");
    ASSERT_GE(start, 0);
    EXPECT_EQ(lines[start + 1], "    goto loc_0010;");
    EXPECT_EQ(lines[start + 2], "");
    EXPECT_TRUE(hasLine(lines, "loc_0010:;"));
    EXPECT_TRUE(hasLine(lines, "loc_0000:;"));
    EXPECT_EQ(lines[lineIndex(lines, "loc_0010:;") + 1], "    checkpoint();");

    // Without branches and with the entry lowest there are no labels at all.
    Program straight;
    straight.pair(NOP(), up("ADD", XYZW, 1, 2, 3)).pair(NOP(), withE(NOPu())).pair(NOP());
    const Lines plain = lift(straight);
    EXPECT_FALSE(anyLineContains(plain, "loc_"));
    EXPECT_FALSE(anyLineContains(plain, "checkpoint();"));
}

TEST(VuTranslate, ConditionalBranchAroundItsDelaySlot) {
    Program p;
    p.org(0x0010).pair(IBNE(1, 2, p.to(0x0040))).pair(NOP(), up("ADD", XYZW, 1, 2, 3));
    p.pair(NOP(), withE(NOPu())).pair(NOP());
    p.org(0x0040).pair(NOP(), withE(NOPu())).pair(NOP());
    // IBNE at 0x0010 sets taken_0010 from brvi before its delay slot. The jump comes only after
    // the slot's ADD, so the slot runs whether or not the branch is taken.
    const Lines lines = lift(p, 0x0010);
    EXPECT_TRUE(hasLine(lines, "    bool taken_0010 = false;"));
    const long comment = lineIndex(lines, "    // 0010: branch to 0040");
    const long taken = lineIndex(lines, "    taken_0010 = (brvi(1) != brvi(2));");
    const long slot = lineIndex(lines, "    // 0018: delay slot for 0010");
    const long jump = lineIndex(lines, "    if (taken_0010) { taken_0010 = false; goto loc_0040; }");
    ASSERT_GE(comment, 0);
    EXPECT_LT(comment, taken);
    EXPECT_LT(taken, slot);
    EXPECT_LT(slot, jump);
    EXPECT_LT(lineIndex(lines, "    vf[1] = fmac<Add, 15>(norm(vf[2]), norm(vf[3]), acc, fl);"), jump);
}

TEST(VuTranslate, JrSwitchOverSortedProvenTargets) {
    Program p;
    p.pair(IADDIU(5, 0, 0x40))           // 0000 vi5 = 0x40 (target 0x200)
        .pair(IBEQ(1, 2, p.to(0x0020)))  // 0008
        .pair(NOP())                     // 0010
        .pair(IADDIU(5, 0, 0x30))        // 0018 vi5 = 0x30 (target 0x180)
        .pair(B(p.to(0x0100)))           // 0020
        .pair(NOP());                    // 0028
    p.org(0x0100).pair(JR(5)).pair(NOP());
    p.org(0x0180).pair(NOP(), withE(NOPu())).pair(NOP());
    p.org(0x0200).pair(NOP(), withE(NOPu())).pair(NOP());
    // vi5 is 0x40 on one path and 0x30 on the other. The target is vi5 * 8, masked to 14 bits:
    // 0x40 * 8 = 0x200 and 0x30 * 8 = 0x180. The proven targets become switch cases sorted
    // ascending, with a default that throws, and the switch comes after the delay slot at 0x0108.
    const Lines lines = lift(p);
    EXPECT_TRUE(hasLine(lines, "    uint32_t jump_0100 = 0;"));
    EXPECT_EQ(lines[lineIndex(lines, "    bool taken_0100 = false;") + 1], "    uint32_t jump_0100 = 0;");
    EXPECT_TRUE(hasLine(lines, "    taken_0100 = true;"));
    EXPECT_TRUE(
        hasLine(lines, "    jump_0100 = (static_cast<uint32_t>(static_cast<uint16_t>(brvi(5))) * 8u) & 0x3FFFu;"));
    const long sw = lineIndex(lines, "    switch (jump_0100) {");
    ASSERT_GE(sw, 0);
    EXPECT_EQ(lines[sw + 1], "    case 0x0180u: goto loc_0180;");
    EXPECT_EQ(lines[sw + 2], "    case 0x0200u: goto loc_0200;");
    EXPECT_EQ(lines[sw + 3], "    default: throw std::logic_error(\"verified VU JR target proof violated\");");
    EXPECT_EQ(lines[sw + 4], "    }");
    EXPECT_LT(lineIndex(lines, "    // 0108: delay slot for 0100"), sw);
}

TEST(VuTranslate, BalLinksThePairAfterItsDelaySlot) {
    Program p;
    p.org(0x0020).pair(BAL(15, p.to(0x0100))).pair(NOP()).pair(NOP(), withE(NOPu())).pair(NOP());
    p.org(0x0100).pair(B(p.to(0x0030))).pair(NOP());
    // BAL at 0x0020 links vi15 to the pair after its delay slot, 0x0030, stored as 0x0030 / 8 = 6.
    const Lines lines = lift(p, 0x0020);
    EXPECT_TRUE(hasLine(lines, "    vi[15] = 6;"));
    EXPECT_TRUE(hasLine(lines, "    taken_0020 = true;"));
    EXPECT_TRUE(hasLine(lines, "    if (taken_0020) { taken_0020 = false; goto loc_0100; }"));

    Program q;
    q.pair(BAL(0, q.to(0x0100))).pair(NOP()).pair(NOP(), withE(NOPu())).pair(NOP());
    q.org(0x0100).pair(NOP(), withE(NOPu())).pair(NOP());
    // Linking into vi0 writes nothing, but the branch is still taken.
    const Lines noLink = lift(q);
    EXPECT_FALSE(anyLineContains(noLink, "    vi[0] = "));
    EXPECT_TRUE(hasLine(noLink, "    taken_0000 = true;"));
}

TEST(VuTranslate, UnprovenAndUnsupported) {
    Program p;
    p.pair(NOP(), up("ADD", XYZW, 1, 2, 3)).pair(NOP(), withE(ups("FTOI12", XYZW, 1, 2)));
    p.pair(NOP());
    // FTOI12 is not a known upper op, ESADD is EFU, XGKICK is refused when lifting as VU0, and a
    // JR through a register loaded by ILW has no proven target.
    EXPECT_EQ(thrown([&] { lift(p); }), "Unknown upper op: FTOI12");
    Program efu;
    efu.pair(ESADD(1), withE(NOPu())).pair(NOP());
    EXPECT_EQ(thrown([&] { lift(efu); }), "EFU timing at 0000 is not supported by the lifter");
    Program kick;
    kick.pair(XGKICK(1), withE(NOPu())).pair(NOP());
    EXPECT_EQ(thrown([&] { lift(kick, 0, true, true); }), "XGKICK at pc 0000 is not a VU0 instruction");
    Program ilw;
    ilw.pair(ILW(X, 3, 0, 0)).pair(JR(3)).pair(NOP());
    EXPECT_EQ(thrown([&] { lift(ilw); }), "Unproven JR target(s): 0008");
}

TEST(VuTranslate, TimingTableLastInitializerHasNoComma) {
    Program p;
    p.pair(IADDIU(1, 0, 1)).pair(NOP(), up("MUL", XYZW, 1, 2, 3)).pair(LQ(XYZW, 4, 1, 0), withE(NOPu())).pair(NOP());
    // kPcs follows the three fixed opening lines, and the timing table comes next. Every record
    // but the last ends with a comma, and the count passed to validate is the number of pcs, 4.
    const Lines lines = lift(p);
    EXPECT_EQ(lines[3], "    static const uint16_t kPcs[] = {0x0000, 0x0008, 0x0010, 0x0018};");
    const long table = lineIndex(lines, "    static const VuLiftTiming kTiming[] = {");
    ASSERT_EQ(table, 4);
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(lines[table + n].back(), ',') << lines[table + n];
    EXPECT_EQ(lines[table + 4],
              "        {{0, 0, 0, 0}, {0, 0, 0, 0}, 0x0000, 0x0000, 0, 0, {0, 0}, {0, 0}, {0, 0}, 0, 0, 0, 0}");
    EXPECT_EQ(lines[table + 5], "    };");
    EXPECT_TRUE(anyLineContains(lines, "kTiming, kPcs, 4u, s_timingState, \"f\")"));
}

TEST(VuTranslate, StaticRegionsOnAndOff) {
    Program p;
    p.pair(NOP(), up("ADD", XYZW, 1, 2, 3))     // 0000
        .pair(NOP(), up("ADD", XYZW, 4, 5, 6))  // 0008
        .pair(NOP(), up("MUL", XYZW, 7, 1, 4))  // 0010 waits for both
        .pair(NOP(), withE(NOPu()))
        .pair(NOP());
    // vf4 from the second ADD is ready at 1 + 4 = 5, so MUL issues at 5 and the three pairs take 6
    // cycles. MUL's vf7 is ready at 5 + 4 = 9, which is the horizon written to hz.
    const Lines on = lift(p);
    const long block = lineIndex(on, "    // static region 0000-0010: 3 pairs, 6 cycles, quiet");
    ASSERT_GE(block, 0) << "region missing";
    EXPECT_EQ(on[block + 1], "    { const uint64_t t0 = cyc;");
    // The guard needs each external read ready by its read cycle (vf2 and vf3 at +0, vf5 and vf6
    // at +1) and the machine quiet until t0 + 6 before the block takes its fixed timeline.
    EXPECT_EQ(on[block + 2],
              "    if (rdy[8] <= t0 + 0 && rdy[9] <= t0 + 0 && rdy[10] <= t0 + 0 && rdy[11] <= t0 + 0 && "
              "rdy[12] <= t0 + 0 && rdy[13] <= t0 + 0 && rdy[14] <= t0 + 0 && rdy[15] <= t0 + 0 && "
              "rdy[20] <= t0 + 1 && rdy[21] <= t0 + 1 && rdy[22] <= t0 + 1 && rdy[23] <= t0 + 1 && "
              "rdy[24] <= t0 + 1 && rdy[25] <= t0 + 1 && rdy[26] <= t0 + 1 && rdy[27] <= t0 + 1 && "
              "vl::LiftAccess::quietUntil(c, t0 + 6)) {");
    EXPECT_EQ(on[block + 3], "    uint64_t synced = t0;");
    EXPECT_EQ(on[block + 4], "    // 0000 @+0");
    EXPECT_EQ(on[block + 5], "    cyc = t0 + 0;");
    EXPECT_TRUE(hasLine(on, "    // 0010 @+5"));
    EXPECT_TRUE(hasLine(on, "    cyc = t0 + 6;"));
    EXPECT_TRUE(hasLine(on, "    if (t0 + 9 > hz) hz = t0 + 9;"));
    EXPECT_TRUE(hasLine(on, "    goto rend_0000;"));
    // rend_0000 closes the region, and the next pair, 0x0018, follows it directly.
    const long rend = lineIndex(on, "rend_0000:;");
    ASSERT_GT(rend, 0);
    EXPECT_EQ(on[rend + 1], "    // 0018");

    // With static regions off, no region block or end label is written.
    const Lines off = lift(p, 0, false);
    EXPECT_FALSE(anyLineContains(off, "static region"));
    EXPECT_FALSE(anyLineContains(off, "rend_"));
}

TEST(VuTranslate, RegionBlockText) {
    Simulation s;
    s.issueCycles = {0, 1};
    s.totalCycles = 2;
    std::vector<RegionPair> pairs = {
        {0x0040, {"    vl::LiftAccess::xgkickAt(c, cyc, vi[1] & 0x3FF);"}, 0},
        {0x0048, {"    if (2 != 0) vi[2] = vl::i16(vi[2] + (1));"}, 2},
    };
    // With no external reads and no horizon, the guard is just true and there is no quiet check,
    // so the header lacks "quiet". catchUp syncs before XGKICK and at the end. The second pair's
    // field 2 saves vi2 into ov and sets the bypass to register 2, and the first pair's 0 clears
    // the bypass.
    EXPECT_EQ(
        staticRegionBlock(pairs, s, {}),
        (Lines{"    // static region 0040-0048: 2 pairs, 2 cycles", "    { const uint64_t t0 = cyc;", "    if (true) {",
               "    uint64_t synced = t0;", "    // 0040 @+0", "    cyc = t0 + 0;",
               "    vl::LiftAccess::catchUp(c, synced, cyc);", "    vl::LiftAccess::xgkickAt(c, cyc, vi[1] & 0x3FF);",
               "    bbValid = false;", "    // 0048 @+1", "    cyc = t0 + 1;", "    ov = vi[2];",
               "    if (2 != 0) vi[2] = vl::i16(vi[2] + (1));", "    bbValid = true; bbReg = 2; bbVal = ov;",
               "    cyc = t0 + 2;", "    vl::LiftAccess::catchUp(c, synced, cyc);", "    goto rend_0040;", "    } }"}));

    // Flag room counts the pushes inside one window of four cycles; ready-known reads are not tested.
    s.issueCycles = {0, 2, 4};
    // Pushes come at cycles 0, 2 and 4, so a four-cycle window holds at most two, hence
    // flagRoom(fq, 2u). Read 9 is ready-known, so only 8 and 130 are guarded; the block itself
    // writes the ready times and the horizon 8.
    s.totalCycles = 5;
    s.externalReads = {{8, 0}, {130, 2}, {9, 0}};
    s.readyTimes = {{131, 5}, {4, 8}};
    s.horizon = 8;
    const std::string push =
        "    if (fl.pending) { fl.pending = false; vl::LiftAccess::flagsPush(c, fq, cyc, fl.mac, fl.cur, fl.extra); }";
    pairs = {{0x10, {push}, 0}, {0x18, {push}, 0}, {0x20, {push}, 0}};
    const Lines block = staticRegionBlock(pairs, s, {9});
    EXPECT_EQ(block[0], "    // static region 0010-0020: 3 pairs, 5 cycles, quiet");
    EXPECT_EQ(block[2],
              "    if (rdy[8] <= t0 + 0 && rdy[130] <= t0 + 2 && vl::LiftAccess::quietUntil(c, t0 + 5) && "
              "vl::LiftAccess::flagRoom(fq, 2u)) {");
    EXPECT_TRUE(hasLine(block, "    rdy[4] = t0 + 8; rdy[131] = t0 + 5;"));
    EXPECT_TRUE(hasLine(block, "    if (t0 + 8 > hz) hz = t0 + 8;"));
    EXPECT_EQ(std::count(block.begin(), block.end(), "    vl::LiftAccess::catchUp(c, synced, cyc);"), 1)
        << "pushes in a quiet region need no catch-up of their own";
}

TEST(VuTranslate, DelaySlotOfAnEBitEnteredOnItsOwn) {
    Program p;
    p.pair(IBNE(1, 0, p.to(0x0018)))  // 0000
        .pair(NOP())                  // 0008
        .pair(NOP(), withE(NOPu()))   // 0010
        .pair(NOP())                  // 0018 the E bit's delay slot, a branch target
        .pair(NOP(), withE(NOPu()))   // 0020
        .pair(NOP());                 // 0028
    // IBNE at 0x0000 targets 0x0018, the delay slot of the E bit at 0x0010, so that slot is
    // reached after the E bit and on its own. The flag ebit_0010, set just after the E-bit pair,
    // makes the slot end the program only when it is reached through the E bit.
    const Lines lines = lift(p);
    EXPECT_EQ(lines[lineIndex(lines, "    bool taken_0000 = false;") + 1], "    bool ebit_0010 = false;");
    const long set = lineIndex(lines, "    ebit_0010 = true;");
    ASSERT_GE(set, 0);
    EXPECT_EQ(lines[set - 1], "    vl::LiftAccess::tick(c, cyc);") << "after the E-bit pair";
    EXPECT_EQ(lines[set + 1], "loc_0018:;");
    EXPECT_EQ(lines[set + 3], "    // 0018: delay slot for e-bit at 0010");
    const long end = lineIndex(lines, "    if (ebit_0010) { c.st.pc = 0x0020; goto done; }");
    ASSERT_GT(end, set);
    EXPECT_EQ(lines[end + 1], "    // 0020") << "entered on its own, the slot goes on to the next pair";
    // The E bit at 0x0020 has a slot nobody enters on its own: its end stays unconditional.
    EXPECT_TRUE(hasLine(lines, "    c.st.pc = 0x0030;"));
    EXPECT_FALSE(anyLineContains(lines, "ebit_0020"));

    // A delay slot entered on its own with an E bit of its own would end there: refused.
    Program e;
    e.pair(IBNE(1, 0, e.to(0x0018))).pair(NOP()).pair(NOP(), withE(NOPu())).pair(NOP(), withE(NOPu())).pair(NOP());
    EXPECT_EQ(thrown([&] { lift(e); }), "branch/E-bit in delay slot 0018");
    Program b;
    // Here 0x0018 is both the delay slot of B at 0x0010 and a branch target, and it holds an E
    // bit, so the same refusal applies.
    b.pair(IBNE(1, 0, b.to(0x0018))).pair(NOP()).pair(B(b.to(0x0040))).pair(NOP(), withE(NOPu())).pair(NOP());
    b.org(0x0040).pair(NOP(), withE(NOPu())).pair(NOP());
    EXPECT_EQ(thrown([&] { lift(b); }), "branch/E-bit in delay slot 0018");
}

TEST(VuTranslate, FlowAcrossTheEndOfMicroMemory) {
    // E bit in the last VU0 pair: its delay slot, pair 0, stands in its own place and is jumped to.
    Program p(4096);
    p.org(0x0FF0).pair(NOP(), up("ADD", XYZW, 3, 1, 2)).pair(NOP(), withE(NOPu()));
    // kPcs is sorted ascending, so the wrapped slot 0x0000 comes first. The flag is set after the
    // 0x0FF8 pair, and the text jumps back up to loc_0000; the slot then ends at pc 0x0008.
    const Lines lines = lift(p, 0x0FF0, true, true);
    EXPECT_EQ(lines[3], "    static const uint16_t kPcs[] = {0x0000, 0x0ff0, 0x0ff8};");
    const long slot = lineIndex(lines, "    // 0000: delay slot for e-bit at 0ff8");
    ASSERT_GT(slot, 0);
    EXPECT_EQ(lines[slot - 2], "loc_0000:;");
    const long end = lineIndex(lines, "    if (ebit_0ff8) { c.st.pc = 0x0008; goto done; }");
    EXPECT_GT(end, slot);
    const long set = lineIndex(lines, "    ebit_0ff8 = true;");
    EXPECT_GT(set, end);
    EXPECT_EQ(lines[set + 1], "    goto loc_0000;");

    // E bit in the pair before: the next pc wraps to 0.
    Program q(4096);
    q.org(0x0FF0).pair(NOP(), withE(NOPu())).pair(NOP());
    EXPECT_TRUE(hasLine(lift(q, 0x0FF0, true, true), "    c.st.pc = 0x0000;"));

    // Plain flow from the last pair to the first jumps back up the text.
    Program r(4096);
    r.org(0x0FF8).pair(NOP(), up("ADD", XYZW, 3, 1, 2));
    r.org(0).pair(NOP(), withE(NOPu())).pair(NOP());
    // 0x0FF8 is last in pc order, so its flow into 0x0000 is a goto back up the text, followed
    // directly by done.
    const Lines wrapped = lift(r, 0x0FF8, true, true);
    const long last = lineIndex(wrapped, "    // 0ff8");
    ASSERT_GT(last, 0);
    const long jump = lineIndex(wrapped, "    goto loc_0000;", last);
    EXPECT_GT(jump, last);
    EXPECT_EQ(wrapped[jump + 1], "done:;");
    EXPECT_TRUE(hasLine(wrapped, "loc_0000:;"));
}
