/*
 * Checks the text the lifter generates for single VU instructions and for whole instruction pairs.
 * Upper-half statements come from translateUpper directly. Lower halves and pair ordering go
 * through Segment::emitPair by way of the emitted helper, which builds a fresh segment over a
 * zeroed 16 KiB image so that no analysis result changes the output. Later tests set the segment's
 * readsFlags, unobservablePushes and normalisation fields by hand to show how each one alters the
 * flag line and operand normalisation. Failures are checked by their exact exception text,
 * captured with thrown.
 */
#include <gtest/gtest.h>

#include "tests/vu1lift/lift_helpers.h"
#include "tests/vu1lift/thrown.h"
#include "vu1lift/emit.h"
#include "vu1lift/segment.h"
#include "vu1lift/timing.h"

using namespace verdax::vu1lift;
using namespace vuasm;

namespace {

// Expected flag line after an FMAC statement when the segment has readsFlags false and no
// unobservable pushes: a pending result is folded into local variables instead of being pushed, as
// FlagLinesAndNormalisedOperands shows by contrast.
const std::string kLocalFlags =
    "    if (fl.pending) { fl.pending = false; lastMac = fl.mac; lastCur = fl.cur; sticky6 |= fl.cur | fl.extra; "
    "anyFmac = true; }";

// The lines one pair emits in a segment with no analyses applied.
Lines emitted(uint32_t lower, uint32_t upper, uint32_t pc = 0x10, bool vu0 = false) {
    // The mode scope decides between the VU1 and VU0 memory forms for everything emitted inside
    // this call.
    Vu0ModeScope mode(vu0);
    // Zero-filled image of 16384 bytes; the segment built on it keeps its default, empty analysis
    // fields.
    const std::vector<uint8_t> image(16384);
    Segment segment(image);
    Lines out;
    segment.emitPair(decodeUpper(upper), decodeLower(lower, pc), lower, (upper & kUpperIBit) != 0, pc, out);
    return out;
}

}  // namespace

// The dest mask is encoded two ways: blend<> uses X as bit 0 (XYZ gives 0x7), while fmac's second
// argument puts X in bit 3 (XYZ gives 14, Z alone gives 2). A full XYZW mask assigns directly with
// no blend, and an empty mask emits nothing. With fd 0 and a nonzero mask, fmac is still evaluated
// inside a (void) cast. The MAX and MINI forms take their operands without norm().
TEST(VuEmit, UpperStatements) {
    struct Case {
        uint32_t upper;
        const char* statement;
    } cases[] = {
        {up("ADDx", XYZW, 1, 2, 3), "vf[1] = fmac<Add, 15>(norm(vf[2]), bc<0>(norm(vf[3])), acc, fl);"},
        {up("MADDz", Y, 1, 2, 3),
         "vf[1] = blend<0x2>(vf[1], fmac<MAdd, 4>(norm(vf[2]), bc<2>(norm(vf[3])), acc, fl));"},
        {up("SUB", X | W, 4, 5, 6), "vf[4] = blend<0x9>(vf[4], fmac<Sub, 9>(norm(vf[5]), norm(vf[6]), acc, fl));"},
        {up("MULi", XYZ, 4, 5), "vf[4] = blend<0x7>(vf[4], fmac<Mul, 14>(norm(vf[5]), splat(i_reg), acc, fl));"},
        {up("MSUBq", XYZW, 4, 5), "vf[4] = fmac<MSub, 15>(norm(vf[5]), splat(c.st.q), acc, fl);"},
        {ups("MULAq", XYZW, 2), "acc = fmac<Mul, 15>(norm(vf[2]), splat(c.st.q), acc, fl);"},
        {ups("MADDAw", X, 2, 3), "acc = blend<0x1>(acc, fmac<MAdd, 8>(norm(vf[2]), bc<3>(norm(vf[3])), acc, fl));"},
        {ups("SUBA", XYZW, 2, 3), "acc = fmac<Sub, 15>(norm(vf[2]), norm(vf[3]), acc, fl);"},
        {ups("ADDAi", Z, 2), "acc = blend<0x4>(acc, fmac<Add, 2>(norm(vf[2]), splat(i_reg), acc, fl));"},
        {ups("OPMULA", XYZ, 2, 3),
         "acc = blend<0x7>(acc, fmac<Mul, 14>(_mm_shuffle_ps(norm(vf[2]), norm(vf[2]), _MM_SHUFFLE(3, 0, 2, 1)), "
         "_mm_shuffle_ps(norm(vf[3]), norm(vf[3]), _MM_SHUFFLE(3, 1, 0, 2)), acc, fl));"},
        {up("OPMSUB", XYZ, 1, 2, 3),
         "vf[1] = blend<0x7>(vf[1], fmac<MSub, 14>(_mm_shuffle_ps(norm(vf[2]), norm(vf[2]), _MM_SHUFFLE(3, 0, 2, 1)), "
         "_mm_shuffle_ps(norm(vf[3]), norm(vf[3]), _MM_SHUFFLE(3, 1, 0, 2)), acc, fl));"},
        {up("MAX", XYZW, 1, 2, 3), "vf[1] = vuMinMaxV(vf[2], vf[3], true);"},
        {up("MAXi", XYZW, 1, 2), "vf[1] = vuMinMaxV(vf[2], splat(i_reg), true);"},
        {up("MAXy", XYZW, 1, 2, 3), "vf[1] = vuMinMaxV(vf[2], bc<1>(vf[3]), true);"},
        {up("MINI", W, 1, 2, 3), "vf[1] = blend<0x8>(vf[1], vuMinMaxV(vf[2], vf[3], false));"},
        {up("MINIi", XYZ, 1, 2), "vf[1] = blend<0x7>(vf[1], vuMinMaxV(vf[2], splat(i_reg), false));"},
        {up("MINIw", XYZW, 1, 2, 3), "vf[1] = vuMinMaxV(vf[2], bc<3>(vf[3]), false);"},
        {ups("CLIP", XYZ, 4, 5), "vl::LiftAccess::clipAt(c, cyc, vl::clipFlags(vf[4], bc<3>(vf[5])) & 0x3F);"},
        {ups("FTOI0", XYZW, 2, 3), "vf[3] = vuFtoiV(norm(vf[2]), 1.0f);"},
        {ups("FTOI4", XY, 2, 3), "vf[3] = blend<0x3>(vf[3], vuFtoiV(norm(vf[2]), 16.0f));"},
        {ups("ITOF0", XYZW, 2, 3), "vf[3] = vuItofV(vf[2], 1.0f);"},
        {ups("ITOF4", XYZW, 2, 3), "vf[3] = vuItofV(vf[2], 16.0f);"},
        {ups("ABS", XYZW, 2, 3), "vf[3] = vabs(vf[2]);"},
        {ups("NOP", 0), ""},
        {up("ADD", 0, 1, 2, 3), ""},
        {up("ADD", XYZW, 0, 2, 3), "(void)(fmac<Add, 15>(norm(vf[2]), norm(vf[3]), acc, fl));"},
    };
    for (const auto& c : cases) EXPECT_EQ(translateUpper(decodeUpper(c.upper)), c.statement);
    // The FTOI and ITOF scales 12 and 15 are rejected, with the op name in the message.
    for (const char* name : {"FTOI12", "FTOI15", "ITOF12", "ITOF15"})
        EXPECT_EQ(thrown([&] { translateUpper(decodeUpper(ups(name, XYZW, 1, 2))); }),
                  std::string("Unknown upper op: ") + name);
    // A special opcode with no known name is reported under a placeholder spelling built from its
    // number.
    EXPECT_EQ(thrown([] { translateUpper(decodeUpper(upperSpecialWord(0x30, 0, 0, 0))); }), "Unknown upper op: ?ups30");
}

// Each lower word is emitted beside an upper NOP, so a case yields either one statement indented
// by four spaces or no line at all. VI writes are guarded by a literal comparison of the register
// number with zero, and integer sums go through vl::i16. The post-increment forms update the
// pointer after the access and the pre-decrement forms before it. With an empty dest, only the
// pointer update remains. WAITQ and WAITP emit nothing.
TEST(VuEmit, LowerStatements) {
    struct Case {
        uint32_t lower;
        const char* statement;
    } cases[] = {
        {NOP(), ""},
        {0, ""},
        {LQ(XYZW, 4, 2, -3), "vf[4] = vl::lq(mem, vi[2] + (-3));"},
        {LQ(Y, 4, 2, 5), "vf[4] = blend<0x2>(vf[4], vl::lq(mem, vi[2] + (5)));"},
        {SQ(X | Z, 4, 2, 7), "vl::sq<0x5, false>(c, mem, vi[2] + (7), vf[4], 0u);"},
        {ILW(Z, 3, 2, 1), "if (3 != 0) vi[3] = vl::ilw(mem, vi[2] + (1), 2);"},
        {ILW(0, 3, 2, 1), "if (3 != 0) vi[3] = vl::ilw(mem, vi[2] + (1), 3);"},
        {ISW(Y | W, 3, 2, -1), "vl::isw<0xa, false>(c, mem, vi[2] + (-1), vi[3], 0u);"},
        {IADDIU(3, 2, 0x7FFF), "if (3 != 0) vi[3] = vl::i16(vi[2] + (32767));"},
        {ISUBIU(3, 2, 9), "if (3 != 0) vi[3] = vl::i16(vi[2] - (9));"},
        {FCSET(0xABCDEF), "vl::LiftAccess::fcsetAt(c, cyc, 0xabcdefu);"},
        {FCAND(0x3F), "vi[1] = ((c.st.clip & 0x00003fu) != 0) ? 1 : 0;"},
        {0x13u << 25 | 0xFFFFC0, "vi[1] = ((c.st.clip | 0xffffc0u) == 0xFFFFFFu) ? 1 : 0;"},
        {FSAND(19, 0x8FF),
         "vl::LiftAccess::flagsSync(c, fq, cyc); if (3 != 0) vi[3] = static_cast<int32_t>((c.st.status & 0xFFFu) & "
         "0x8ffu);"},
        {FMAND(4, 5),
         "vl::LiftAccess::flagsSync(c, fq, cyc); if (4 != 0) vi[4] = vl::i16(static_cast<int32_t>(c.st.mac & "
         "(vi[5] & 0xFFFF)));"},
        {FCGET(6), "if (6 != 0) vi[6] = static_cast<int32_t>(c.st.clip & 0x0FFFu);"},
        {IADD(1, 2, 3), "if (1 != 0) vi[1] = vl::i16(vi[2] + vi[3]);"},
        {ISUB(1, 2, 3), "if (1 != 0) vi[1] = vl::i16(vi[2] - vi[3]);"},
        {IAND(1, 2, 3), "if (1 != 0) vi[1] = vi[2] & vi[3];"},
        {IOR(1, 2, 3), "if (1 != 0) vi[1] = vi[2] | vi[3];"},
        {IADDI(1, 2, -16), "if (1 != 0) vi[1] = vl::i16(vi[2] + (-16));"},
        {MOVE(XYZW, 5, 6), "vf[5] = vf[6];"},
        {MR32(X, 5, 6), "vf[5] = blend<0x1>(vf[5], vl::mr32(vf[6]));"},
        {LQI(XYZW, 5, 2), "vf[5] = vl::lq(mem, vi[2]); if (2 != 0) vi[2] = vl::i16(vi[2] + 1);"},
        {LQI(0, 5, 2), "if (2 != 0) vi[2] = vl::i16(vi[2] + 1);"},
        {SQI(XYZW, 5, 2), "vl::sq<0xf, false>(c, mem, vi[2], vf[5], 0u); if (2 != 0) vi[2] = vl::i16(vi[2] + 1);"},
        {LQD(XYZW, 5, 2), "if (2 != 0) vi[2] = vl::i16(vi[2] - 1); vf[5] = vl::lq(mem, vi[2]);"},
        {LQD(0, 5, 2), "if (2 != 0) vi[2] = vl::i16(vi[2] - 1);"},
        {SQD(XYZW, 5, 2), "if (2 != 0) vi[2] = vl::i16(vi[2] - 1); vl::sq<0xf, false>(c, mem, vi[2], vf[5], 0u);"},
        {DIV(4, ly, 5, lw),
         "{ uint32_t di = 0; const float qv = vl::div(vl::lane<1>(vf[4]), vl::lane<3>(vf[5]), di); "
         "vl::LiftAccess::queueQAt(c, cyc, qv, 7u, di); }"},
        {WAITQ(), ""},
        {MTIR(3, 4, lz),
         "if (3 != 0) vi[3] = static_cast<int32_t>(static_cast<int16_t>(vl::bits<2>(vf[4]) & 0xFFFF));"},
        {MFIR(XYZW, 7, 2),
         "vf[7] = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int32_t>(static_cast<int16_t>(vi[2] & 0xFFFF))));"},
        {ILWR(Y, 3, 2), "if (3 != 0) vi[3] = vl::ilw(mem, vi[2], 1);"},
        {ISWR(XYZW, 3, 2), "vl::isw<0xf, false>(c, mem, vi[2], vi[3], 0u);"},
        {XTOP(3), "if (3 != 0) vi[3] = static_cast<int32_t>(c.st.top & 0x3FFu);"},
        {XITOP(3), "if (3 != 0) vi[3] = static_cast<int32_t>(c.st.itop & 0x3FFu);"},
        {XGKICK(9), "vl::LiftAccess::xgkickAt(c, cyc, vi[9] & 0x3FF);"},
        {WAITP(), ""},
    };
    for (const auto& c : cases) {
        const Lines lines = emitted(c.lower, NOPu());
        // An empty expected statement means no lines; the lower word is printed in hex when a case
        // fails.
        EXPECT_EQ(lines, c.statement[0] ? Lines{std::string("    ") + c.statement} : Lines{}) << std::hex << c.lower;
    }
    // Words the emitter does not lift. Each is reported with the helper's default pc 0x10 as four
    // hex digits and the whole lower word as eight.
    for (uint32_t word : {SQRT(1, lx), RSQRT(1, lx, 2, ly), special(0x40, XYZW, 1, 0), ESADD(1), B(0), JR(1),
                          primary(0x10, 0, 0, 0, 0), primary(0x14, 0, 1, 0, 0), primary(0x15, 0, 0, 0, 0)}) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "Unknown lower op at pc 0010: lo=%08x", word);
        EXPECT_EQ(thrown([&] { emitted(word, NOPu()); }), expected);
    }
}

TEST(VuEmit, ViFieldsBeyondTheSixteenRegistersAreRefused) {
    // The generated code indexes its 16-entry VI array with the field, so 16..31 cannot be emitted.
    EXPECT_EQ(thrown([] { emitted(IADD(20, 1, 2), NOPu()); }), "noncanonical VI operand at pc 0010: lo=80020d30");
    EXPECT_EQ(thrown([] { emitted(LQ(XYZW, 1, 17, 0), NOPu()); }), "noncanonical VI operand at pc 0010: lo=01e18800");
    Program p;
    p.pair(IBNE(1, 18, p.to(0x0020))).pair(NOP()).pair(NOP(), withE(NOPu())).pair(NOP());
    // The same check fires for a branch operand during a full lift, here at the IBNE's pc 0000.
    EXPECT_EQ(thrown([&] { lift(p); }), "noncanonical VI operand at pc 0000: lo=52019003");
}

// In VU0 mode the memory helpers switch to their 0-suffixed forms, and the stores lose their
// trailing arguments. XGKICK, XTOP, XITOP and WAITP are refused by name, with the pc passed in
// (0x28) shown in the message.
TEST(VuEmit, Vu0Forms) {
    struct Case {
        uint32_t lower;
        const char* statement;
    } cases[] = {
        {SQ(XYZW, 5, 2, -1), "vl::sq0<0xf>(c, mem, vi[2] + (-1), vf[5]);"},
        {LQ(XYZW, 5, 2, 0), "vf[5] = vl::lq0(mem, vi[2] + (0));"},
        {ILW(X, 3, 2, 4), "if (3 != 0) vi[3] = vl::ilw0(mem, vi[2] + (4), 0);"},
        {ISWR(Z, 3, 2), "vl::isw0<0x4>(c, mem, vi[2], vi[3]);"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(emitted(c.lower, NOPu(), 0x10, true), Lines{std::string("    ") + c.statement});
    for (auto [word, name] :
         {std::pair{XGKICK(1), "XGKICK"}, {XTOP(1), "XTOP"}, {XITOP(1), "XITOP"}, {WAITP(), "WAITP"}})
        EXPECT_EQ(thrown([&] { emitted(word, NOPu(), 0x28, true); }),
                  std::string(name) + " at pc 0028 is not a VU0 instruction");
}

// When the lower half reads a VF register that the upper half writes, the old value is first
// copied to shadow_vf. The upper statement and its flag line follow, and then the lower statement
// reads shadow_vf, so it still sees the value from before the pair.
TEST(VuEmit, PairOrderShadowCopyAndIRegister) {
    EXPECT_EQ(emitted(NOP(), NOPu()), Lines{});
    EXPECT_EQ(emitted(NOP(), up("ADD", 0, 1, 2, 3)), Lines{}) << "no statement, so no flag line";

    EXPECT_EQ(emitted(SQ(XYZW, 3, 2, 0), up("ADD", XYZW, 3, 1, 2)),
              (Lines{"    shadow_vf = vf[3];", "    vf[3] = fmac<Add, 15>(norm(vf[1]), norm(vf[2]), acc, fl);",
                     kLocalFlags, "    vl::sq<0xf, false>(c, mem, vi[2] + (0), shadow_vf, 0u);"}));
    // DIV reads two lanes of vf[3] through the copy. FTOI is not an FMAC op, so no flag line sits
    // between the two statements.
    EXPECT_EQ(
        emitted(DIV(3, lx, 3, ly), ups("FTOI0", XYZW, 1, 3)),
        (Lines{"    shadow_vf = vf[3];", "    vf[3] = vuFtoiV(norm(vf[1]), 1.0f);",
               "    { uint32_t di = 0; const float qv = vl::div(vl::lane<0>(shadow_vf), vl::lane<1>(shadow_vf), di); "
               "vl::LiftAccess::queueQAt(c, cyc, qv, 7u, di); }"}));
    // vf[1] must not be taken for vf[13], and accumulator writers never need the copy.
    EXPECT_EQ(emitted(MOVE(XYZW, 13, 1), up("ADD", XYZW, 13, 2, 3))[0],
              "    vf[13] = fmac<Add, 15>(norm(vf[2]), norm(vf[3]), acc, fl);");
    EXPECT_EQ(emitted(MOVE(XYZW, 4, 3), ups("ADDA", XYZW, 3, 3))[0],
              "    acc = fmac<Add, 15>(norm(vf[3]), norm(vf[3]), acc, fl);");
    // Here the lower half reads vf[3], which ADD writes, so the copy opens the pair and the MOVE,
    // emitted last, takes shadow_vf.
    EXPECT_EQ(emitted(MOVE(XYZW, 4, 3), up("ADD", XYZW, 3, 2, 2))[0], "    shadow_vf = vf[3];");
    EXPECT_EQ(emitted(MOVE(XYZW, 4, 3), up("ADD", XYZW, 3, 2, 2)).back(), "    vf[4] = shadow_vf;");

    EXPECT_EQ(emitted(0x3F800000u, withI(NOPu())), Lines{"    i_reg = vl::normf(f32(0x3f800000u)); // 1"});
    EXPECT_EQ(emitted(0xBFC00000u, withI(NOPu())), Lines{"    i_reg = vl::normf(f32(0xbfc00000u)); // -1.5"});
    EXPECT_EQ(emitted(0x7FC00001u, withI(NOPu())), Lines{"    i_reg = vl::normf(f32(0x7fc00001u)); // nan"});
    EXPECT_EQ(emitted(0x3F800000u, withI(up("MUL", XYZW, 1, 2, 3))),
              (Lines{"    vf[1] = fmac<Mul, 15>(norm(vf[2]), norm(vf[3]), acc, fl);", kLocalFlags,
                     "    i_reg = vl::normf(f32(0x3f800000u)); // 1"}));
}

// When both halves write the same VF register, only the upper statement is kept and the lower
// write is dropped, though a pointer update from LQI or LQD stays. Accumulator writes, upper
// writes with dest 0 and writes to another register do not count as a clash. In those cases the
// lower write survives and is emitted after the upper statement.
TEST(VuEmit, BothHalvesWritingOneRegisterKeepTheUpperResult) {
    const std::string add5 = "    vf[5] = fmac<Add, 15>(norm(vf[1]), norm(vf[2]), acc, fl);";
    struct Case {
        const char* what;
        uint32_t lower, upper;
        Lines lines;
    } cases[] = {
        {"MOVE", MOVE(XYZW, 5, 6), up("ADD", XYZW, 5, 1, 2), {add5, kLocalFlags}},
        {"MOVE of the register itself needs no shadow copy",
         MOVE(XYZW, 5, 5),
         up("ADD", XYZW, 5, 1, 2),
         {add5, kLocalFlags}},
        {"MR32 beside an upper write of fewer lanes",
         MR32(XYZW, 5, 6),
         up("ADD", X, 5, 1, 2),
         {"    vf[5] = blend<0x1>(vf[5], fmac<Add, 8>(norm(vf[1]), norm(vf[2]), acc, fl));", kLocalFlags}},
        {"LQ", LQ(Y, 5, 2, 1), up("ADD", XYZW, 5, 1, 2), {add5, kLocalFlags}},
        {"LQI keeps its increment",
         LQI(XYZW, 5, 3),
         up("ADD", XYZW, 5, 1, 2),
         {add5, kLocalFlags, "    if (3 != 0) vi[3] = vl::i16(vi[3] + 1);"}},
        {"LQD keeps its decrement",
         LQD(XYZW, 5, 3),
         up("ADD", XYZW, 5, 1, 2),
         {add5, kLocalFlags, "    if (3 != 0) vi[3] = vl::i16(vi[3] - 1);"}},
        {"MFIR beside ABS", MFIR(XYZW, 5, 3), ups("ABS", XYZW, 1, 5), {"    vf[5] = vabs(vf[1]);"}},
        {"MOVE beside MAX", MOVE(XYZW, 5, 6), up("MAX", XYZW, 5, 1, 2), {"    vf[5] = vuMinMaxV(vf[1], vf[2], true);"}},
        {"OPMSUB writes its fd too",
         MOVE(XYZW, 5, 6),
         up("OPMSUB", XYZW, 5, 1, 2),
         {"    vf[5] = fmac<MSub, 15>(_mm_shuffle_ps(norm(vf[1]), norm(vf[1]), _MM_SHUFFLE(3, 0, 2, 1)), "
          "_mm_shuffle_ps(norm(vf[2]), norm(vf[2]), _MM_SHUFFLE(3, 1, 0, 2)), acc, fl);",
          kLocalFlags}},
        {"another register stays written",
         MOVE(XYZW, 6, 7),
         up("ADD", XYZW, 5, 1, 2),
         {add5, kLocalFlags, "    vf[6] = vf[7];"}},
        {"an accumulator write is no VF write",
         MOVE(XYZW, 5, 6),
         ups("ADDA", XYZW, 5, 5),
         {"    acc = fmac<Add, 15>(norm(vf[5]), norm(vf[5]), acc, fl);", kLocalFlags, "    vf[5] = vf[6];"}},
        {"an upper write with dest 0 writes nothing", MOVE(XYZW, 5, 6), up("ADD", 0, 5, 1, 2), {"    vf[5] = vf[6];"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(emitted(c.lower, c.upper), c.lines) << c.what;
        // The pair's timing records the upper write alone: the code now agrees with it.
        const PairTiming t = pairTiming(c.lower, c.upper);
        // Only pairs where both the timing and the lower usage name vf[5] are checked; for those,
        // the timing's first write slot, which would hold the lower write, is zero.
        if (t.vfWriteRegs[1] == 5 && lowerUsage(c.lower).vfWriteReg == 5) {
            EXPECT_EQ(t.vfWriteRegs[0], 0u) << c.what;
        }
    }
}

// The flag line depends on segment state. With readsFlags clear, pending flags are folded into
// locals. With it set, each FMAC pushes them through flagsPush. At a pc listed in
// unobservablePushes, the pending bits are only gathered into stk.
TEST(VuEmit, FlagLinesAndNormalisedOperands) {
    const std::vector<uint8_t> image(16384);
    Segment s(image);
    const Upper add = decodeUpper(up("ADD", XYZW, 1, 2, 3));
    const Lower nop = decodeLower(NOP(), 0);
    // Entry 1 is the flag line, since the ADD statement is entry 0.
    const auto flagLineAt = [&](uint32_t pc) {
        Lines out;
        s.emitPair(add, nop, NOP(), false, pc, out);
        return out.at(1);
    };
    EXPECT_EQ(flagLineAt(0), kLocalFlags);
    s.readsFlags = true;
    EXPECT_EQ(
        flagLineAt(0),
        "    if (fl.pending) { fl.pending = false; vl::LiftAccess::flagsPush(c, fq, cyc, fl.mac, fl.cur, fl.extra); }");
    s.unobservablePushes = {8};
    EXPECT_EQ(flagLineAt(8), "    if (fl.pending) { fl.pending = false; stk |= fl.cur | fl.extra; }");
    // At a pc not in the list, the push carries the gathered stk bits along with its extra flags
    // and then clears stk.
    EXPECT_EQ(flagLineAt(0),
              "    if (fl.pending) { fl.pending = false; vl::LiftAccess::flagsPush(c, fq, cyc, fl.mac, "
              "fl.cur, fl.extra | stk); stk = 0; }");

    // At pc 0x20, all lanes of vf[2] and lane x of vf[3] are marked as already normalised. So MULx
    // reads both registers without norm(), while MULy, which broadcasts lane y of vf[3], keeps it.
    s.normalisation[0x20] = {{2, XYZW}, {3, X}};
    Lines out;
    s.emitPair(decodeUpper(up("MULx", XYZW, 1, 2, 3)), nop, NOP(), false, 0x20, out);
    EXPECT_EQ(out[0], "    vf[1] = fmac<Mul, 15>(vf[2], bc<0>(vf[3]), acc, fl);");
    out.clear();
    s.emitPair(decodeUpper(up("MULy", XYZW, 1, 2, 3)), nop, NOP(), false, 0x20, out);
    EXPECT_EQ(out[0], "    vf[1] = fmac<Mul, 15>(vf[2], bc<1>(norm(vf[3])), acc, fl);");
    EXPECT_EQ(normalisationMap(), nullptr) << "the map pointer is cleared after the upper statement";
}

// blendMask puts X in bit 0 and W in bit 3; blendWrap returns nothing for an empty mask and a
// plain assignment for XYZW.
TEST(VuEmit, BlendAndMemoryHelpers) {
    EXPECT_EQ(blendMask(X), 1u);
    EXPECT_EQ(blendMask(W), 8u);
    EXPECT_EQ(blendMask(X | Z), 5u);
    EXPECT_EQ(blendWrap("vf[1]", "e", 0), "");
    EXPECT_EQ(blendWrap("vf[1]", "e", XYZW), "vf[1] = e;");
    EXPECT_EQ(blendWrap("acc", "e", Y | Z), "acc = blend<0x6>(acc, e);");
    EXPECT_EQ(memIlw("a", 2), "vl::ilw(mem, a, 2)");
    EXPECT_EQ(memIsw(3, "a", "v"), "vl::isw<0x3, false>(c, mem, a, v, 0u);");
}
