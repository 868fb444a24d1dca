/*
 * Assembles the demo's VU1 and VU0 microprograms into a vuasm Program: each routine places its
 * pairs at a given address with org and returns the pc after its last pair. Most routines share
 * one register plan. vi5 holds the element count read from the header's x field, vi2 walks the
 * input and vi3 the output with post-incrementing loads and stores, and the loop repeats while vi5
 * stays above zero. Matrices and other constants are read from fixed slots past a window's
 * constants offset, so the window must hold them before a run. Subroutines return through JR vi15
 * instead of an E-bit, so they only work when entered by a caller's BAL and read the registers
 * that caller loaded.
 */
#include "demo/vu/programs.h"

#include <cstring>

namespace verdax::demo::vu {

using namespace vuasm;

namespace {

// Gives the raw IEEE bits of a float, so it can sit in a lower slot as the I-register immediate;
// memcpy avoids type-punning through a pointer.
uint32_t floatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The E-bit pair and its delay slot.
uint32_t end(Program& p) {
    // The E-bit rides on the upper NOP; the following pair is the delay slot that still executes
    // before the program stops.
    p.pair(NOP(), withE(NOPu())).pair(NOP());
    return p.pc;
}

// vi5 = element count, vi2 = input, vi3 = output.
void pointers(Program& p, const DataMap& d) {
    // All three use vi0 as the base, so the header, input and output offsets are absolute quadword
    // addresses in data memory.
    p.pair(ILW(X, 5, 0, static_cast<int32_t>(d.header)));
    p.pair(IADDIU(2, 0, d.input));
    p.pair(IADDIU(3, 0, d.output));
}

// Fills four consecutive vf registers with the four quadwords stored at the matrix slot.
void loadMatrix(Program& p, uint32_t firstReg, uint32_t slot, const DataMap& d) {
    for (uint32_t column = 0; column < 4; ++column)
        p.pair(LQ(XYZW, firstReg + column, 0, static_cast<int32_t>(d.constants + slot + column)));
}

// The dest field mask limits which fields of the register are written, e.g. XYZ leaves w
// untouched.
void loadConstant(Program& p, uint32_t dest, uint32_t reg, uint32_t slot, const DataMap& d) {
    p.pair(LQ(dest, reg, 0, static_cast<int32_t>(d.constants + slot)));
}

// out = matrix(first..first+3) * in, through the accumulator.
void multiply(Program& p, uint32_t out, uint32_t first, uint32_t in, uint32_t lastLower = NOP()) {
    p.pair(NOP(), ups("MULAx", XYZW, first, in));
    p.pair(NOP(), ups("MADDAy", XYZW, first + 1, in));
    p.pair(NOP(), ups("MADDAz", XYZW, first + 2, in));
    // The caller can place a lower instruction here, usually the count decrement, so that it costs
    // no extra pair.
    p.pair(lastLower, up("MADDw", XYZW, out, first + 3, in));
}

// vf2 = perspective-divided, scaled and offset vf2; vf3 = its 12.4 fixed-point form. Counts vi5 down.
void project(Program& p) {
    // Q = vf0.w / vf2.w, which is 1/w because vf0 is the constant register whose w is 1.
    p.pair(DIV(0, lw, 2, lw));
    p.pair(WAITQ());
    p.pair(IADDI(5, 5, -1), up("MULq", XYZ, 2, 2));
    p.pair(NOP(), up("MUL", XYZ, 2, 2, 8));
    p.pair(NOP(), up("ADD", XYZ, 2, 2, 9));
    // For example, a screen x of 100.25 becomes 1604, since 12.4 fixed point is the value times
    // 16.
    p.pair(NOP(), ups("FTOI4", XYZW, 2, 3));
}

// Loop tail: branch back while vi5 > 0, with an empty delay slot.
void loopBack(Program& p, uint32_t head) {
    // The body runs before the test, so a count of zero still processes one element: vi5 goes to
    // -1 and the branch is not taken.
    p.pair(IBGTZ(5, p.to(head)));
    p.pair(NOP());
}

}  // namespace

// Windows are spaced 0x100 quadwords apart, so window 2 starts at 0x200 and its fields lie at
// fixed offsets from that base.
DataMap vu1Window(int window) {
    const uint32_t base = static_cast<uint32_t>(window) * 0x100;
    return {base, base + 1, base + 0x80, base + 0xF0};
}

// The VU0 layout is the same at half the spacing: window 2 starts at 0x100.
DataMap vu0Window(int window) {
    const uint32_t base = static_cast<uint32_t>(window) * 0x80;
    return {base, base + 1, base + 0x40, base + 0x70};
}

uint32_t transformKick(Program& p, uint32_t at, const DataMap& d) {
    p.org(at);
    pointers(p, d);
    loadMatrix(p, 4, kMatrixA, d);
    loadConstant(p, XYZ, 8, kScreenScale, d);
    loadConstant(p, XYZ, 9, kScreenOffset, d);
    // vi4 keeps the start of the output so that XGKICK can send every stored quad once the loop
    // has finished.
    p.pair(IADDIU(4, 0, d.output));
    const uint32_t loop = p.pc;
    p.pair(LQI(XYZW, 1, 2));
    multiply(p, 2, 4, 1);
    project(p);
    p.pair(SQI(XYZW, 3, 3));
    loopBack(p, loop);
    p.pair(XGKICK(4));
    return end(p);
}

uint32_t transformFloat(Program& p, uint32_t at, const DataMap& d) {
    p.org(at);
    pointers(p, d);
    loadMatrix(p, 4, kMatrixA, d);
    const uint32_t loop = p.pc;
    p.pair(LQI(XYZW, 1, 2));
    // With no projection step, the decrement rides in the last multiply pair instead.
    multiply(p, 2, 4, 1, IADDI(5, 5, -1));
    p.pair(SQI(XYZW, 2, 3));
    loopBack(p, loop);
    return end(p);
}

uint32_t clipTest(Program& p, uint32_t at, const DataMap& d) {
    p.org(at);
    pointers(p, d);
    loadMatrix(p, 4, kMatrixA, d);
    const uint32_t loop = p.pc;
    p.pair(LQI(XYZW, 1, 2));
    multiply(p, 2, 4, 1);
    // CLIP judges vf2.xyz against plus and minus vf2.w.
    p.pair(NOP(), ups("CLIP", XYZ, 2, 2));
    // The judgement reaches the clip flag register after the FMAC latency.
    p.pair(NOP()).pair(NOP()).pair(NOP());
    // The low six bits of the clip flags hold the latest judgement, one per plane, so vi1 becomes
    // 1 when any plane fails and 0 otherwise.
    p.pair(FCAND(0x3F));
    p.pair(IADDI(5, 5, -1));
    // vf2.w receives vi1 as an integer, and ITOF0 turns it into 1.0 or 0.0, so the output carries
    // the clip verdict in w.
    p.pair(MFIR(W, 2, 1));
    p.pair(NOP(), ups("ITOF0", W, 2, 2));
    p.pair(SQI(XYZW, 2, 3));
    loopBack(p, loop);
    return end(p);
}

uint32_t skinning(Program& p, uint32_t at, const DataMap& d) {
    p.org(at);
    pointers(p, d);
    loadMatrix(p, 4, kMatrixA, d);
    loadMatrix(p, 10, kMatrixB, d);
    const uint32_t loop = p.pc;
    p.pair(LQI(XYZW, 1, 2));
    // Each input element is two quadwords: the position, then a quadword whose x is the blend
    // weight, loaded into vf14.x.
    p.pair(LQI(X, 14, 2));
    multiply(p, 2, 4, 1);
    multiply(p, 3, 10, 1);
    // vf2 + (B·p − A·p)·weight blends the two transforms; a weight of 0.25 moves a quarter of the
    // way from A·p to B·p.
    p.pair(NOP(), up("SUB", XYZW, 3, 3, 2));
    p.pair(NOP(), up("MULx", XYZW, 3, 3, 14));
    p.pair(IADDI(5, 5, -1), up("ADD", XYZW, 2, 2, 3));
    p.pair(SQI(XYZW, 2, 3));
    loopBack(p, loop);
    return end(p);
}

uint32_t particles(Program& p, uint32_t at, const DataMap& d, float dt) {
    p.org(at);
    pointers(p, d);
    loadConstant(p, XYZW, 10, kGravity, d);
    // I = dt for both scalings below.
    p.pair(floatBits(dt), withI(NOPu()));
    const uint32_t loop = p.pc;
    // Position and velocity are read at vi2 and vi2+1 without post-increment, because the results
    // are written back to the same two quadwords and vi2 then advances by 2.
    p.pair(LQ(XYZW, 1, 2, 0));
    p.pair(LQ(XYZW, 2, 2, 1), up("MULi", XYZW, 3, 10));
    // Velocity is updated before it moves the position. With dt 0.5 and gravity.y −10, a
    // velocity.y of 0 becomes −5 and the position's y drops by 2.5.
    p.pair(NOP(), up("ADD", XYZW, 2, 2, 3));
    p.pair(NOP(), up("MULi", XYZW, 4, 2));
    p.pair(NOP(), up("ADD", XYZ, 1, 1, 4));
    // Clamps y at vf0.x, which is zero, so particles stop at the ground plane.
    p.pair(NOP(), up("MAXx", Y, 1, 1, 0));
    p.pair(SQ(XYZW, 1, 2, 0));
    p.pair(SQ(XYZW, 2, 2, 1));
    p.pair(IADDIU(2, 2, 2));
    p.pair(IADDI(5, 5, -1));
    p.pair(NOP());
    loopBack(p, loop);
    return end(p);
}

uint32_t lighting(Program& p, uint32_t at, const DataMap& d) {
    p.org(at);
    pointers(p, d);
    loadConstant(p, XYZW, 10, kLightDirection, d);
    loadConstant(p, XYZW, 11, kLightColor, d);
    loadConstant(p, XYZW, 12, kAmbient, d);
    // I = 255, the ceiling used by MINIi below.
    p.pair(floatBits(255.0f), withI(NOPu()));
    const uint32_t loop = p.pc;
    p.pair(LQI(XYZW, 1, 2));
    p.pair(NOP(), up("MUL", XYZ, 2, 1, 10));
    p.pair(NOP(), up("ADDy", X, 2, 2, 2));
    p.pair(NOP(), up("ADDz", X, 2, 2, 2));
    // The two ADDs sum the products into x, giving N·L, and MAXx clamps it at zero so back-facing
    // normals get ambient only.
    p.pair(NOP(), up("MAXx", X, 2, 2, 0));
    p.pair(NOP(), ups("MULAx", XYZW, 11, 2));
    // vf0.w is 1, so this adds the ambient once. A dot of 0.5 with colour 200 and ambient 40 gives
    // 140, while a total above 255 is cut to 255.
    p.pair(NOP(), up("MADDw", XYZW, 3, 12, 0));
    p.pair(NOP(), up("MINIi", XYZW, 3, 3));
    p.pair(IADDI(5, 5, -1), ups("FTOI0", XYZW, 3, 4));
    p.pair(SQI(XYZW, 4, 3));
    loopBack(p, loop);
    return end(p);
}

uint32_t sprites(Program& p, uint32_t at, const DataMap& d) {
    p.org(at);
    pointers(p, d);
    // Each sprite input is two quadwords, a centre and a half-size, and each yields four corner
    // quadwords for a single XGKICK at the end.
    loadConstant(p, XYZW, 10, kCornerPlusMinus, d);
    loadConstant(p, XYZW, 11, kCornerMinusPlus, d);
    p.pair(IADDIU(4, 0, d.output));
    const uint32_t loop = p.pc;
    p.pair(LQI(XYZW, 1, 2));
    p.pair(LQI(XYZW, 2, 2));
    // Each copy of the centre is made one pair before the upper write to the same register, so the
    // copy lands first and only xy is then replaced.
    p.pair(MOVE(XYZW, 3, 1));
    // The first corner is centre minus size; the last, at 278, is centre plus size; the other two
    // use size scaled by the two corner constants.
    p.pair(MOVE(XYZW, 4, 1), up("SUB", XY, 3, 1, 2));
    p.pair(MOVE(XYZW, 5, 1), up("MUL", XY, 7, 2, 10));
    p.pair(MOVE(XYZW, 6, 1), up("ADD", XY, 4, 1, 7));
    p.pair(NOP(), up("MUL", XY, 8, 2, 11));
    p.pair(NOP(), up("ADD", XY, 5, 1, 8));
    p.pair(NOP(), up("ADD", XY, 6, 1, 2));
    p.pair(SQI(XYZW, 3, 3));
    p.pair(SQI(XYZW, 4, 3));
    p.pair(SQI(XYZW, 5, 3));
    p.pair(IADDI(5, 5, -1));
    p.pair(SQI(XYZW, 6, 3));
    loopBack(p, loop);
    p.pair(XGKICK(4));
    return end(p);
}

uint32_t fade(Program& p, uint32_t at, const DataMap& d, float t) {
    p.org(at);
    pointers(p, d);
    p.pair(floatBits(t), withI(NOPu()));
    const uint32_t loop = p.pc;
    p.pair(LQI(XYZW, 1, 2));
    // Each element is two integer colours a and b. The output is a + (b − a)·t, converted back to
    // integers, e.g. a=0, b=200, t=0.25 gives 50.
    p.pair(LQI(XYZW, 2, 2), ups("ITOF0", XYZW, 1, 3));
    p.pair(NOP(), ups("ITOF0", XYZW, 2, 4));
    p.pair(NOP(), up("SUB", XYZW, 5, 4, 3));
    p.pair(NOP(), up("MULi", XYZW, 5, 5));
    p.pair(NOP(), up("ADD", XYZW, 6, 3, 5));
    p.pair(IADDI(5, 5, -1), ups("FTOI0", XYZW, 6, 7));
    p.pair(SQI(XYZW, 7, 3));
    loopBack(p, loop);
    return end(p);
}

uint32_t shadowProject(Program& p, uint32_t at, const DataMap& d) {
    p.org(at);
    pointers(p, d);
    loadMatrix(p, 4, kMatrixA, d);
    loadConstant(p, XYZ, 8, kScreenScale, d);
    loadConstant(p, XYZ, 9, kScreenOffset, d);
    const uint32_t loop = p.pc;
    p.pair(LQI(XYZW, 1, 2));
    // vf1.y times vf0.x, which is zero, flattens the point onto the y = 0 plane before the same
    // transform and projection as transformKick.
    p.pair(NOP(), up("MULx", Y, 1, 1, 0));
    multiply(p, 2, 4, 1);
    project(p);
    p.pair(SQI(XYZW, 3, 3));
    loopBack(p, loop);
    return end(p);
}

uint32_t callTransform(Program& p, uint32_t at, uint32_t sub, const DataMap& d) {
    p.org(at);
    pointers(p, d);
    loadMatrix(p, 4, kMatrixA, d);
    const uint32_t loop = p.pc;
    p.pair(LQI(XYZW, 1, 2));
    // BAL links the return address in vi15; the decrement in its delay slot runs before the
    // subroutine's first pair.
    p.pair(BAL(15, p.to(sub)));
    p.pair(IADDI(5, 5, -1));
    p.pair(SQI(XYZW, 2, 3));
    p.pair(NOP());
    loopBack(p, loop);
    return end(p);
}

uint32_t transformSubroutine(Program& p, uint32_t at) {
    p.org(at);
    // Reads the matrix from vf4..vf7 and the point from vf1 as a caller such as callTransform
    // loaded them, and leaves the product in vf2.
    p.pair(NOP(), ups("MULAx", XYZW, 4, 1));
    p.pair(NOP(), ups("MADDAy", XYZW, 5, 1));
    p.pair(NOP(), ups("MADDAz", XYZW, 6, 1));
    // The return is issued with the last multiply, and its delay slot finishes before control is
    // back in the caller.
    p.pair(JR(15), up("MADDw", XYZW, 2, 7, 1));
    p.pair(NOP());
    return p.pc;
}

uint32_t callScale(Program& p, uint32_t at, uint32_t sub, const DataMap& d) {
    p.org(at);
    pointers(p, d);
    loadConstant(p, XYZW, 8, kScreenScale, d);
    const uint32_t loop = p.pc;
    p.pair(LQI(XYZW, 1, 2));
    p.pair(BAL(15, p.to(sub)));
    p.pair(IADDI(5, 5, -1));
    p.pair(SQI(XYZW, 2, 3));
    p.pair(NOP());
    loopBack(p, loop);
    return end(p);
}

uint32_t scaleSubroutine(Program& p, uint32_t at) {
    p.org(at);
    // vf2 = vf1 · vf8, one pair plus the delay slot; vf8 must already hold the scale that
    // callScale loaded.
    p.pair(JR(15), up("MUL", XYZW, 2, 1, 8));
    p.pair(NOP());
    return p.pc;
}

uint32_t pipeline(Program& p, uint32_t at, const uint32_t subs[4], const DataMap& d) {
    p.org(at);
    pointers(p, d);
    loadMatrix(p, 4, kMatrixA, d);
    loadConstant(p, XYZ, 8, kScreenScale, d);
    loadConstant(p, XYZ, 9, kScreenOffset, d);
    loadConstant(p, XYZW, 10, kLightDirection, d);
    const uint32_t loop = p.pc;
    p.pair(LQI(XYZW, 1, 2));
    // The call order matters: the clip and screen steps read the vf2 that subs[0] produced.
    p.pair(BAL(15, p.to(subs[0])));
    p.pair(NOP());
    p.pair(BAL(15, p.to(subs[1])));
    p.pair(NOP());
    p.pair(BAL(15, p.to(subs[2])));
    p.pair(NOP());
    // vf11.y takes vi1 straight after the clip subroutine, as raw integer bits with no ITOF,
    // before anything else can change vi1.
    p.pair(MFIR(Y, 11, 1));
    p.pair(BAL(15, p.to(subs[3])));
    p.pair(IADDI(5, 5, -1));
    // Two quadwords leave for each vertex: the 12.4 screen position and the lighting and clip
    // results in vf11.
    p.pair(SQI(XYZW, 3, 3));
    p.pair(SQI(XYZW, 11, 3));
    loopBack(p, loop);
    return end(p);
}

// which picks the same step as the subs index that pipeline calls it through; any value above 2
// selects the screen step.
uint32_t pipelineSubroutine(Program& p, uint32_t at, int which) {
    if (which == 0) return transformSubroutine(p, at);
    p.org(at);
    switch (which) {
    case 1:  // vf11.x = max(vf1 . L, 0)
        p.pair(NOP(), up("MUL", XYZ, 11, 1, 10));
        p.pair(NOP(), up("ADDy", X, 11, 11, 11));
        p.pair(NOP(), up("ADDz", X, 11, 11, 11));
        p.pair(JR(15), up("MAXx", X, 11, 11, 0));
        p.pair(NOP());
        break;
    case 2:  // vi1 = 1 when vf2 fails a clip plane
        p.pair(NOP(), ups("CLIP", XYZ, 2, 2));
        p.pair(NOP()).pair(NOP()).pair(NOP());
        p.pair(FCAND(0x3F));
        p.pair(JR(15));
        p.pair(NOP());
        break;
    default:  // vf3.xyz = 12.4 form of vf2 * scale + offset
        p.pair(NOP(), up("MUL", XYZ, 3, 2, 8));
        p.pair(NOP(), up("ADD", XYZ, 3, 3, 9));
        p.pair(JR(15), ups("FTOI4", XYZ, 3, 3));
        p.pair(NOP());
        break;
    }
    return p.pc;
}

uint32_t streamStart(Program& p, uint32_t at, uint32_t loop, const DataMap& d) {
    p.org(at);
    p.pair(ILW(X, 5, 0, static_cast<int32_t>(d.header)));
    // XTOP gives the base of the buffer that VIF last filled. With TOP at 0x200, both pointers
    // become 0x200 plus the input and output offsets.
    p.pair(XTOP(6));
    p.pair(IADDIU(2, 6, d.input));
    // The output pointer is set in the branch delay slot, so it is ready when streamLoop starts.
    p.pair(B(p.to(loop)));
    p.pair(IADDIU(3, 6, d.output));
    return p.pc;
}

// Copies count quadwords from vi2 to vi3 and takes no layout of its own, so it needs vi2, vi3 and
// vi5 set first, as streamStart does.
uint32_t streamLoop(Program& p, uint32_t at, const DataMap&) {
    p.org(at);
    const uint32_t loop = p.pc;
    p.pair(LQI(XYZW, 1, 2));
    p.pair(IADDI(5, 5, -1));
    p.pair(SQI(XYZW, 1, 3));
    loopBack(p, loop);
    return end(p);
}

// Does no work on elements. It only leaves matrix A in vf4..vf7, matrix B in vf10..vf13, the light
// constants in vf14..vf16 and the pointers set when it ends.
uint32_t initChain(Program& p, uint32_t at, const DataMap& d) {
    p.org(at);
    for (uint32_t column = 0; column < 3; ++column)
        p.pair(LQ(XYZW, 4 + column, 0, static_cast<int32_t>(d.constants + kMatrixA + column)));
    p.pair(LQ(XYZW, 7, 0, static_cast<int32_t>(d.constants + kMatrixA + 3)));
    for (uint32_t column = 0; column < 3; ++column)
        p.pair(LQ(XYZW, 10 + column, 0, static_cast<int32_t>(d.constants + kMatrixB + column)));
    p.pair(LQ(XYZW, 13, 0, static_cast<int32_t>(d.constants + kMatrixB + 3)));
    loadConstant(p, XYZW, 14, kLightDirection, d);
    loadConstant(p, XYZW, 15, kLightColor, d);
    loadConstant(p, XYZW, 16, kAmbient, d);
    pointers(p, d);
    return end(p);
}

uint32_t flushPairs(Program& p, uint32_t at) {
    p.org(at);
    // Two empty pairs with no E-bit; control runs on past them.
    p.pair(NOP()).pair(NOP());
    return p.pc;
}

uint32_t clearHeader(Program& p, uint32_t at, const DataMap& d) {
    p.org(at);
    // Stores vi0, which is zero, into the header's x field, so a later pointers() reads a count of
    // zero; the E-bit sits in the same pair.
    p.pair(ISW(X, 0, 0, static_cast<int32_t>(d.header)), withE(NOPu()));
    p.pair(NOP());
    return p.pc;
}

uint32_t countElements(Program& p, uint32_t at, const DataMap& d) {
    p.org(at);
    pointers(p, d);
    // vi6 = input + count, e.g. a count of 5 puts vi6 five quadwords past the input start;
    // header.y receives that value.
    p.pair(IADD(6, 2, 5));
    p.pair(ISUB(7, 6, 3));
    p.pair(ISW(Y, 6, 0, static_cast<int32_t>(d.header)));
    return end(p);
}

uint32_t scaleLoop(Program& p, uint32_t at, const DataMap& d, float factor) {
    p.org(at);
    pointers(p, d);
    p.pair(floatBits(factor), withI(NOPu()));
    const uint32_t loop = p.pc;
    p.pair(LQI(XYZW, 1, 2));
    p.pair(IADDI(5, 5, -1), up("MULi", XYZW, 2, 1));
    p.pair(SQI(XYZW, 2, 3));
    loopBack(p, loop);
    return end(p);
}

uint32_t vu0Multiply(Program& p, uint32_t at) {
    p.org(at);
    // One pair does the work and carries the E-bit: vf3 = vf1 · vf2 field by field.
    p.pair(NOP(), withE(up("MUL", XYZW, 3, 1, 2)));
    p.pair(NOP());
    return p.pc;
}

uint32_t vu0Cross(Program& p, uint32_t at) {
    p.org(at);
    // The outer-product pair leaves vf3.xyz = vf1 × vf2.
    p.pair(NOP(), ups("OPMULA", XYZ, 1, 2));
    p.pair(NOP(), up("OPMSUB", XYZ, 3, 2, 1));
    return end(p);
}

uint32_t vu0Homogenize(Program& p, uint32_t at) {
    p.org(at);
    // Q = 1 / vf1.w, and the next two steps give vf3 = (x/w, y/w, z/w, 1).
    p.pair(DIV(0, lw, 1, lw));
    p.pair(WAITQ());
    p.pair(NOP(), up("MULq", XYZ, 3, 1));
    // w = 1 in a pair of its own: beside an upper write to the same register the lower write would be dropped.
    p.pair(MOVE(W, 3, 0), withE(NOPu())).pair(NOP());
    return p.pc;
}

uint32_t vu0MatrixMultiply(Program& p, uint32_t at, const DataMap& d) {
    p.org(at);
    loadMatrix(p, 4, kMatrixA, d);
    // The input pointer walks B's four columns, so the loop multiplies A by each and stores A·B
    // column by column. The fixed count of 4 runs exactly four passes: 4, 3, 2, 1, then stop at 0.
    p.pair(IADDIU(2, 0, d.constants + kMatrixB));
    p.pair(IADDIU(3, 0, d.output));
    p.pair(IADDIU(5, 0, 4));
    const uint32_t loop = p.pc;
    p.pair(LQI(XYZW, 1, 2));
    multiply(p, 2, 4, 1, IADDI(5, 5, -1));
    p.pair(SQI(XYZW, 2, 3));
    loopBack(p, loop);
    return end(p);
}

uint32_t vu0Lerp(Program& p, uint32_t at, const DataMap& d, float t) {
    p.org(at);
    pointers(p, d);
    p.pair(floatBits(t), withI(NOPu()));
    const uint32_t loop = p.pc;
    p.pair(LQI(XYZW, 1, 2));
    p.pair(LQI(XYZW, 2, 2));
    // Float form of fade: vf3 = a + (b − a)·t, with no integer conversion.
    p.pair(NOP(), up("SUB", XYZW, 3, 2, 1));
    p.pair(NOP(), up("MULi", XYZW, 3, 3));
    p.pair(IADDI(5, 5, -1), up("ADD", XYZW, 3, 1, 3));
    p.pair(SQI(XYZW, 3, 3));
    loopBack(p, loop);
    return end(p);
}

uint32_t vu0Bounds(Program& p, uint32_t at, const DataMap& d) {
    p.org(at);
    pointers(p, d);
    // Minimum and maximum both start from the first element. The loop then reads that element
    // again from vi2, which changes neither.
    p.pair(LQ(XYZW, 2, 0, static_cast<int32_t>(d.input)));
    p.pair(MOVE(XYZW, 3, 2));
    const uint32_t loop = p.pc;
    p.pair(LQI(XYZW, 1, 2));
    p.pair(NOP(), up("MINI", XYZW, 2, 2, 1));
    p.pair(IADDI(5, 5, -1), up("MAX", XYZW, 3, 3, 1));
    p.pair(NOP());
    loopBack(p, loop);
    // The minimum goes to the first output quadword and the maximum to the next.
    p.pair(SQ(XYZW, 2, 0, static_cast<int32_t>(d.output)));
    p.pair(SQ(XYZW, 3, 0, static_cast<int32_t>(d.output + 1)));
    return end(p);
}

uint32_t vu0Dots(Program& p, uint32_t at, const DataMap& d) {
    p.org(at);
    pointers(p, d);
    const uint32_t loop = p.pc;
    p.pair(LQI(XYZW, 1, 2));
    p.pair(LQI(XYZW, 2, 2));
    // Each element is two vectors. The two ADDs sum the products into vf3.x, giving the xyz dot
    // product; the whole quadword is stored.
    p.pair(NOP(), up("MUL", XYZ, 3, 1, 2));
    p.pair(NOP(), up("ADDy", X, 3, 3, 3));
    p.pair(IADDI(5, 5, -1), up("ADDz", X, 3, 3, 3));
    p.pair(SQI(XYZW, 3, 3));
    loopBack(p, loop);
    return end(p);
}

}  // namespace verdax::demo::vu
