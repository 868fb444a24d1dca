/*
 * Checks the VU instruction decoder against words built with the vuasm assembler helpers.
 * decodeUpper and decodeLower must split words into mnemonics, fields, immediates and branch
 * targets. upperUsage and lowerUsage must summarise each word's vf reads and writes, accumulator
 * and vi traffic, unit and latency, which the table tests compare case by case. Reserved encodings
 * and VU1-only operations must raise errors with exact messages, captured through thrown(). VU0
 * mode and the normalisation map are settings held outside each call, so the tests scope or reset
 * them before finishing.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "tests/vu1lift/thrown.h"
#include "tests/vu1lift/vu_asm.h"
#include "vu1lift/decode.h"

using namespace verdax::vu1lift;
using namespace vuasm;

namespace {

// Turns the vfReads list into a map so comparisons ignore order, and flags any register that
// appears twice; an empty list gives an empty map.
std::map<uint32_t, uint32_t> readsOf(const Usage& u) {
    std::map<uint32_t, uint32_t> reads;
    for (const auto& [reg, mask] : u.vfReads) {
        EXPECT_FALSE(reads.count(reg)) << "register " << reg << " listed twice";
        reads[reg] = mask;
    }
    return reads;
}

}  // namespace

TEST(VuDecode, UpperNamesAndFields) {
    struct Case {
        uint32_t word;
        const char* mnemonic;
        bool special;
    } cases[] = {
        {up("MULx", XYZW, 1, 2, 3), "MULx", false},
        {up("OPMSUB", XYZW, 4, 5, 6), "OPMSUB", false},
        {up("MINI", X, 1, 2, 3), "MINI", false},
        {ups("NOP", 0), "NOP", true},
        {ups("CLIP", XYZ, 4, 5), "CLIP", true},
        {ups("OPMULA", XYZ, 1, 2), "OPMULA", true},
        {upperSpecialWord(0x2B, 0, 0, 0), "?ups2b", true},
        {upperSpecialWord(0x31, 0, 0, 0), "?ups31", true},
        {upperWord(0x30, 0, 0, 0, 0), "?up30", false},
        {upperWord(0x3B, 0, 0, 0, 0), "?up3b", false},
    };
    // Unknown funct values must still decode, to "?up" or "?ups" followed by the funct in
    // lowercase hex, such as "?up30".
    for (const auto& c : cases) {
        const Upper u = decodeUpper(c.word);
        EXPECT_EQ(u.mnemonic, c.mnemonic) << std::hex << c.word;
        EXPECT_EQ(u.special, c.special) << c.mnemonic;
    }
    EXPECT_EQ(ups("NOP", 0), 0x000002FFu);
    // Checks that the dest mask and the three register fields come back unchanged and that the
    // funct is 0x18.
    const Upper mul = decodeUpper(up("MULx", Y | W, 1, 2, 3));
    EXPECT_EQ(mul.dest, Y | W);
    EXPECT_EQ(mul.fd, 1u);
    EXPECT_EQ(mul.fs, 2u);
    EXPECT_EQ(mul.ft, 3u);
    EXPECT_EQ(mul.funct, 0x18u);
    EXPECT_EQ(decodeUpper(ups("CLIP", XYZ, 4, 5)).specialOp, 0x1Fu);
}

TEST(VuDecode, LowerKindsImmediatesAndTargets) {
    // The immediate comes back sign-extended as -2; ft holds the destination 3 and fs the source
    // 4.
    const Lower addi = decodeLower(IADDI(3, 4, -2), 0);
    EXPECT_EQ(addi.kind, LowerKind::IntegerAlu);
    EXPECT_EQ(addi.mnemonic, "IADDI");
    EXPECT_EQ(addi.imm, -2);
    EXPECT_EQ(addi.ft, 3u);
    EXPECT_EQ(addi.fs, 4u);

    // Lane operands come back as lane numbers, lz as 2 and lw as 3; special lower words get no
    // mnemonic here.
    const Lower div = decodeLower(DIV(4, lz, 5, lw), 0);
    EXPECT_EQ(div.kind, LowerKind::SpecialLower);
    EXPECT_EQ(div.specialOp, 0x38u);
    EXPECT_EQ(div.fsf, 2u);
    EXPECT_EQ(div.ftf, 3u);
    EXPECT_TRUE(div.mnemonic.empty());

    // Opcode 0x40 with a funct that is neither integer nor special falls through to Primary.
    const Lower odd = decodeLower(alu(0x33, 1, 2, 3), 0);
    EXPECT_EQ(odd.kind, LowerKind::Primary);
    EXPECT_EQ(odd.opcode, 0x40u);

    // The target is pc + 8 + imm * 8: 0x100 + 8 - 24 = 0xF0.
    const Lower back = decodeLower(IBNE(1, 2, -3), 0x0100);
    EXPECT_EQ(back.imm, -3);
    EXPECT_EQ(back.target, 0x00F0u);

    const uint32_t forward = B(1);
    // 0xFF8 + 8 + 8 = 0x1008 stays as is in VU1 mode, but VU0 mode gives 0x0008, which fits
    // wrapping modulo 0x1000.
    EXPECT_EQ(decodeLower(forward, 0x0FF8).target, 0x1008u);
    {
        Vu0ModeScope vu0;
        EXPECT_EQ(decodeLower(forward, 0x0FF8).target, 0x0008u);
    }
    // The scope ended with its block, so VU0 mode is off again here.
    EXPECT_FALSE(vu0Mode());
    EXPECT_EQ(decodeLower(B(-1), 0x0000).target, 0x0000u);
    // 0 + 8 - 16 = -8 wraps to 0x3FF8, which fits wrapping modulo 0x4000 in VU1 mode.
    EXPECT_EQ(decodeLower(B(-2), 0x0000).target, 0x3FF8u);
}

TEST(VuUsage, UpperCases) {
    // Expected reads map a register to a lane mask; the write, accumulator read and accumulator
    // write fields are zero when nothing is written or read.
    struct Case {
        const char* what;
        uint32_t word;
        std::map<uint32_t, uint32_t> reads;
        uint32_t writeReg, writeMask, accRead, accWrite;
    } cases[] = {
        {"special NOP", 0x000002FF, {}, 0, 0, 0, 0},
        {"MULx dest 0 still reads ft lane x", up("MULx", 0, 1, 2, 3), {{3, X}}, 0, 0, 0, 0},
        {"MULx xyzw", up("MULx", XYZW, 1, 2, 3), {{2, XYZW}, {3, X}}, 1, XYZW, 0, 0},
        {"MADDz y", up("MADDz", Y, 1, 2, 3), {{2, Y}, {3, Z}}, 1, Y, Y, 0},
        {"OPMSUB reads ft xyz only", up("OPMSUB", XYZW, 4, 5, 6), {{5, XYZW}, {6, XYZ}}, 4, XYZW, XYZW, 0},
        {"ADD of one register twice", up("ADD", XYZW, 1, 2, 2), {{2, XYZW}}, 1, XYZW, 0, 0},
        {"MULq reads no ft", up("MULq", XYZ, 1, 2, 3), {{2, XYZ}}, 1, XYZ, 0, 0},
        {"MSUBi reads acc", up("MSUBi", X, 1, 2, 3), {{2, X}}, 1, X, X, 0},
        {"write to vf0 is not recorded", up("ADD", XYZW, 0, 2, 3), {{2, XYZW}, {3, XYZW}}, 0, 0, 0, 0},
        {"ADDAx", ups("ADDAx", XYZW, 2, 3), {{2, XYZW}, {3, X}}, 0, 0, 0, XYZW},
        {"MADDAw xy", ups("MADDAw", X | Y, 2, 3), {{2, X | Y}, {3, W}}, 0, 0, X | Y, X | Y},
        {"OPMULA", ups("OPMULA", XYZ, 2, 3), {{2, XYZ}, {3, XYZ}}, 0, 0, 0, XYZ},
        {"MULAi", ups("MULAi", Z, 2, 3), {{2, Z}}, 0, 0, 0, Z},
        {"FTOI4 writes ft", ups("FTOI4", XYZW, 2, 3), {{2, XYZW}}, 3, XYZW, 0, 0},
        {"ITOF0 to vf0", ups("ITOF0", XYZW, 2, 0), {{2, XYZW}}, 0, 0, 0, 0},
        {"ABS dest 0", ups("ABS", 0, 2, 3), {}, 0, 0, 0, 0},
        {"CLIP", ups("CLIP", XYZ, 4, 5), {{4, XYZ}, {5, W}}, 0, 0, 0, 0},
        {"special 0x30 has no registers", upperSpecialWord(0x30, XYZW, 1, 2), {}, 0, 0, 0, 0},
    };
    // Every upper case must use the Fmac unit with latency 4 and touch no vi register; only the
    // vf, acc and mask fields differ between rows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Usage u = upperUsage(c.word);
        EXPECT_EQ(readsOf(u), c.reads);
        EXPECT_EQ(u.vfWriteReg, c.writeReg);
        EXPECT_EQ(u.vfWriteMask, c.writeMask);
        EXPECT_EQ(u.accRead, c.accRead);
        EXPECT_EQ(u.accWrite, c.accWrite);
        EXPECT_EQ(u.unit, Unit::Fmac);
        EXPECT_EQ(u.latency, 4);
        EXPECT_EQ(u.viReads | u.viWrites, 0u);
    }
}

TEST(VuUsage, ReservedEncodingsAndMessages) {
    const uint32_t op2b = upperSpecialWord(0x2B, XYZW, 1, 2);
    // decodeUpper still names this word "?ups2b" below, while upperUsage throws; messages give the
    // word as eight lowercase hex digits.
    ASSERT_EQ(op2b, 0x01E112BFu);
    EXPECT_EQ(thrown([&] { upperUsage(op2b); }), "reserved upper instruction 01e112bf");
    EXPECT_EQ(decodeUpper(op2b).mnemonic, "?ups2b");
    EXPECT_EQ(thrown([] { upperUsage(upperWord(0x30, XYZW, 1, 2, 3)); }), "reserved upper instruction 01e110f0");
    EXPECT_EQ(thrown([] { lowerUsage(0x82000000u); }), "reserved lower instruction 82000000");
    EXPECT_EQ(thrown([] { lowerUsage(0x83FFFFFFu); }), "reserved lower instruction 83ffffff");
    EXPECT_EQ(thrown([] { lowerUsage(alu(0x33, 1, 2, 3)); }), "reserved lower instruction 800110f3");
    EXPECT_EQ(thrown([] { lowerUsage(primary(0x02, 0, 0, 0, 0)); }), "reserved lower instruction 04000000");
}

TEST(VuUsage, LowerCases) {
    // One row per lower word: unit, latencies, vf reads and write, vi read and write bitmasks (bit
    // n is vi n), and whether oldViToBranch is set.
    struct Case {
        const char* what;
        uint32_t word;
        Unit unit;
        int latency, viLatency;
        std::map<uint32_t, uint32_t> reads;
        uint32_t writeReg, writeMask, viReads, viWrites;
        bool oldVi;
    } cases[] = {
        {"canonical NOP", NOP(), Unit::None, 0, 0, {}, 0, 0, 0, 0, false},
        {"zero word", 0, Unit::None, 0, 0, {}, 0, 0, 0, 0, false},
        {"MOVE dest 0", MOVE(0, 5, 6), Unit::Fmac, 4, 0, {}, 0, 0, 0, 0, false},
        {"LQ", LQ(XYZW, 3, 2, 4), Unit::LoadStore, 4, 0, {}, 3, XYZW, 1u << 2, 0, false},
        {"SQ", SQ(X | Z, 3, 2, -1), Unit::LoadStore, 1, 0, {{3, X | Z}}, 0, 0, 1u << 2, 0, false},
        {"LQI", LQI(XYZW, 3, 2), Unit::LoadStore, 4, 1, {}, 3, XYZW, 1u << 2, 1u << 2, true},
        {"SQD", SQD(XYZW, 3, 4), Unit::LoadStore, 1, 0, {{3, XYZW}}, 0, 0, 1u << 4, 1u << 4, true},
        {"ILW to vi0 writes nothing", ILW(X, 0, 2, 0), Unit::LoadStore, 4, 0, {}, 0, 0, 1u << 2, 0, false},
        {"ILW to field 20", ILW(X, 20, 2, 0), Unit::LoadStore, 4, 0, {}, 0, 0, 1u << 2, 1u << 20, false},
        {"IADDIU", IADDIU(3, 2, 0x1234), Unit::Integer, 1, 0, {}, 0, 0, 1u << 2, 1u << 3, true},
        {"IADD", IADD(1, 2, 3), Unit::Integer, 1, 0, {}, 0, 0, (1u << 2) | (1u << 3), 1u << 1, true},
        {"FCAND writes vi1", FCAND(0x3F), Unit::Integer, 1, 0, {}, 0, 0, 0, 1u << 1, false},
        {"FCSET", FCSET(0), Unit::Fmac, 4, 0, {}, 0, 0, 0, 0, false},
        {"FCGET keeps four bits", FCGET(17), Unit::Integer, 1, 0, {}, 0, 0, 0, 1u << 1, false},
        {"BAL keeps four bits", BAL(31, 4), Unit::Branch, 1, 0, {}, 0, 0, 0, 1u << 15, false},
        {"JR keeps four bits", JR(17), Unit::Branch, 0, 0, {}, 0, 0, 1u << 1, 0, false},
        {"JALR", JALR(15, 17), Unit::Branch, 1, 0, {}, 0, 0, 1u << 17, 1u << 15, false},
        {"IBNE", IBNE(1, 2, 3), Unit::Branch, 0, 0, {}, 0, 0, 6, 0, false},
        {"DIV one register two lanes", DIV(4, lx, 4, lw), Unit::Fdiv, 7, 0, {{4, X | W}}, 0, 0, 0, 0, false},
        {"SQRT", SQRT(6, ly), Unit::Fdiv, 7, 0, {{6, Y}}, 0, 0, 0, 0, false},
        {"RSQRT", RSQRT(4, lz, 5, lw), Unit::Fdiv, 13, 0, {{4, Z}, {5, W}}, 0, 0, 0, 0, false},
        {"MTIR", MTIR(3, 4, ly), Unit::Integer, 1, 0, {{4, Y}}, 0, 0, 0, 1u << 3, true},
        {"MFIR", MFIR(XYZW, 7, 2), Unit::Fmac, 4, 0, {}, 7, XYZW, 1u << 2, 0, false},
        {"MR32", MR32(Y, 7, 8), Unit::Fmac, 4, 0, {{8, XYZW}}, 7, Y, 0, 0, false},
        {"XGKICK", XGKICK(9), Unit::Kick, 2, 0, {}, 0, 0, 1u << 9, 0, false},
        {"XTOP", XTOP(9), Unit::Integer, 1, 0, {}, 0, 0, 0, 1u << 9, false},
        {"ESADD", ESADD(4), Unit::Efu, 11, 0, {{4, XYZ}}, 0, 0, 0, 0, false},
        {"ESIN", special(0x7C, 0, 0, 4) | lanes(1, 0), Unit::Efu, 29, 0, {{4, Y}}, 0, 0, 0, 0, false},
        {"EEXP past the latency table", special(0x7E, 0, 0, 4), Unit::Efu, 44, 0, {{4, X}}, 0, 0, 0, 0, false},
        {"EATANxz", special(0x75, 0, 0, 4), Unit::Efu, 54, 0, {{4, X | Z}}, 0, 0, 0, 0, false},
        {"WAITP", WAITP(), Unit::Efu, 0, 0, {}, 0, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Usage u = lowerUsage(c.word);
        EXPECT_EQ(u.unit, c.unit);
        EXPECT_EQ(u.latency, c.latency);
        EXPECT_EQ(u.viLatency, c.viLatency);
        EXPECT_EQ(readsOf(u), c.reads);
        EXPECT_EQ(u.vfWriteReg, c.writeReg);
        EXPECT_EQ(u.vfWriteMask, c.writeMask);
        EXPECT_EQ(u.viReads, c.viReads);
        EXPECT_EQ(u.viWrites, c.viWrites);
        EXPECT_EQ(u.oldViToBranch, c.oldVi);
    }
    // WAITQ and WAITP must also set their own flags in the usage.
    EXPECT_TRUE(lowerUsage(WAITQ()).waitQ);
    EXPECT_TRUE(lowerUsage(WAITP()).waitP);
}

TEST(VuUsage, AddVfReadMergesAndCaps) {
    // A zero mask adds nothing; further masks for a listed register are ORed into its entry, and a
    // third distinct register is dropped, so at most two entries remain.
    Usage u;
    addVfRead(u, 4, 0);
    EXPECT_TRUE(u.vfReads.empty());
    addVfRead(u, 4, X);
    addVfRead(u, 4, W);
    addVfRead(u, 5, Y);
    addVfRead(u, 6, Z);  // a half never names a third source
    addVfRead(u, 5, Z);
    ASSERT_EQ(u.vfReads.size(), 2u);
    EXPECT_EQ(u.vfReads[0], (std::pair<uint32_t, uint32_t>{4, X | W}));
    EXPECT_EQ(u.vfReads[1], (std::pair<uint32_t, uint32_t>{5, Y | Z}));
    // in reports whether the value appears in the list.
    EXPECT_TRUE(in<uint32_t>(3, {1, 2, 3}));
    EXPECT_FALSE(in<uint32_t>(4, {1, 2, 3}));
}

TEST(VuDecode, Vu1OnlyOperationsInVu0Code) {
    // Outside VU0 mode vu1Only accepts the operation; inside the scope it throws, with the pc as
    // four lowercase hex digits.
    EXPECT_NO_THROW(vu1Only("XGKICK", 0x10));
    Vu0ModeScope vu0;
    EXPECT_EQ(thrown([] { vu1Only("XGKICK", 0x10); }), "XGKICK at pc 0010 is not a VU0 instruction");
    EXPECT_EQ(thrown([] { vu1Only("WAITP", 0xFF8); }), "WAITP at pc 0ff8 is not a VU0 instruction");
}

TEST(VuDecode, NormalisedOperandSpelling) {
    // With no map set, every operand is spelled wrapped in norm(...), even with a zero mask.
    setNormalisationMap(nullptr);
    EXPECT_EQ(nv(3, XYZW), "norm(vf[3])");
    // With this map, vf3 read on x and y is plain but on xyzw is wrapped, vf0 read on x is wrapped
    // although its entry is xyzw, and unlisted vf5 is plain only with mask 0.
    const NormalisationMap map{{3, XYZ}, {0, XYZW}};
    setNormalisationMap(&map);
    EXPECT_EQ(nv(3, X | Y), "vf[3]");
    EXPECT_EQ(nv(3, XYZW), "norm(vf[3])");
    EXPECT_EQ(nv(0, X), "norm(vf[0])");
    EXPECT_EQ(nv(5, 0), "vf[5]");
    EXPECT_EQ(nv(5, X), "norm(vf[5])");
    // The map is a local whose address was handed over, so the setting is cleared before the test
    // returns.
    setNormalisationMap(nullptr);
    EXPECT_EQ(nv(5, 0), "norm(vf[5])");
}
