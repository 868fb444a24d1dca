// Every upper and lower encoding either is refused as reserved or has a usage that agrees with the
// instruction set's classification, written here a second time in terms of instruction names.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

#include "tests/vu1lift/vu_asm.h"
#include "vu1lift/decode.h"

using namespace verdax::vu1lift;
using namespace vuasm;

namespace {

// The six values given to both ft and fs. They cover register 0, a few middle registers and 31,
// the top of the 5-bit field. That gives 6 × 6 = 36 ft/fs pairs for each dest, which is the 36 in
// the final counts.
const uint32_t kFieldSpread[] = {0, 1, 5, 15, 16, 31};

// Builds an expected read map. Pairs with a zero mask are dropped, and masks are ORed when both
// operands name the same register. For example, fs = ft = 5 with masks XYZ and W gives one entry,
// 5 → XYZ|W. Register 0 is kept like any other register; only a zero mask removes a pair.
std::map<uint32_t, uint32_t> merged(std::initializer_list<std::pair<uint32_t, uint32_t>> reads) {
    std::map<uint32_t, uint32_t> result;
    for (const auto& [reg, mask] : reads)
        if (mask) result[reg] |= mask;
    return result;
}

// Folds Usage::vfReads into a map, ORing masks per register. The comparison with the expected map
// then ignores entry order and whether one register appears in more than one entry.
std::map<uint32_t, uint32_t> readsOf(const Usage& u) {
    std::map<uint32_t, uint32_t> reads;
    for (const auto& [reg, mask] : u.vfReads) reads[reg] |= mask;
    return reads;
}

// rfind starting at position 0 can only match at the very start, so this is a prefix test without
// a search through the string.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Names of upper functs 0..47, indexed by funct. Functs 48..59 have no entry here, so the test
// expects them to be refused as reserved.
const char* const kNormalNames[48] = {
    "ADDx",  "ADDy",  "ADDz",  "ADDw",  "SUBx", "SUBy", "SUBz", "SUBw",  "MADDx", "MADDy", "MADDz",  "MADDw",
    "MSUBx", "MSUBy", "MSUBz", "MSUBw", "MAXx", "MAXy", "MAXz", "MAXw",  "MINIx", "MINIy", "MINIz",  "MINIw",
    "MULx",  "MULy",  "MULz",  "MULw",  "MULq", "MAXi", "MULi", "MINIi", "ADDq",  "MADDq", "ADDi",   "MADDi",
    "SUBq",  "MSUBq", "SUBi",  "MSUBi", "ADD",  "MADD", "MUL",  "MAX",   "SUB",   "MSUB",  "OPMSUB", "MINI"};

// Names of the special upper numbers 0x00..0x30, except 0x2B. Any other number gives an empty
// name, which the test treats as reserved. "(none)" at 0x30 is expected to have no usage at all,
// like NOP.
std::string specialName(uint32_t op) {
    static const std::map<uint32_t, const char*> names = {
        {0x00, "ADDAx"},  {0x01, "ADDAy"},  {0x02, "ADDAz"},  {0x03, "ADDAw"},  {0x04, "SUBAx"},  {0x05, "SUBAy"},
        {0x06, "SUBAz"},  {0x07, "SUBAw"},  {0x08, "MADDAx"}, {0x09, "MADDAy"}, {0x0A, "MADDAz"}, {0x0B, "MADDAw"},
        {0x0C, "MSUBAx"}, {0x0D, "MSUBAy"}, {0x0E, "MSUBAz"}, {0x0F, "MSUBAw"}, {0x10, "ITOF0"},  {0x11, "ITOF4"},
        {0x12, "ITOF12"}, {0x13, "ITOF15"}, {0x14, "FTOI0"},  {0x15, "FTOI4"},  {0x16, "FTOI12"}, {0x17, "FTOI15"},
        {0x18, "MULAx"},  {0x19, "MULAy"},  {0x1A, "MULAz"},  {0x1B, "MULAw"},  {0x1C, "MULAq"},  {0x1D, "ABS"},
        {0x1E, "MULAi"},  {0x1F, "CLIP"},   {0x20, "ADDAq"},  {0x21, "MADDAq"}, {0x22, "ADDAi"},  {0x23, "MADDAi"},
        {0x24, "SUBAq"},  {0x25, "MSUBAq"}, {0x26, "SUBAi"},  {0x27, "MSUBAi"}, {0x28, "ADDA"},   {0x29, "MADDA"},
        {0x2A, "MULA"},   {0x2C, "SUBA"},   {0x2D, "MSUBA"},  {0x2E, "OPMULA"}, {0x2F, "NOP"},    {0x30, "(none)"}};
    auto found = names.find(op);
    return found == names.end() ? "" : found->second;
}

// Maps a trailing lowercase lane letter to its lane mask. Any other last character gives 0,
// including the uppercase endings of "MAX", "MINI", "ADDA" and "MULA".
uint32_t laneOfName(const std::string& name) {
    switch (name.back()) {
    case 'x': return X;
    case 'y': return Y;
    case 'z': return Z;
    case 'w': return W;
    }
    return 0;
}

// The expected usage of an upper operation, derived from its name.
struct UpperExpect {
    // Expected vf reads, as register → lane mask, merged like the decoder's reads. The other
    // fields are the vf write register and mask, plus the accumulator lanes read and written; 0
    // means none.
    std::map<uint32_t, uint32_t> reads;
    uint32_t writeReg = 0, writeMask = 0, accRead = 0, accWrite = 0;
};

// Restates the classification from names. ITOF/FTOI/ABS read fs and write ft under dest. CLIP
// reads fs.xyz and ft.w. NOP and "(none)" use nothing. All other names read fs under dest and read
// ft under dest, one broadcast lane, nothing for q/i, or xyz for OPM. Special forms write ACC
// under dest, and normal forms write fd. fd is ignored for special names.
UpperExpect expectUpper(const std::string& name, bool special, uint32_t dest, uint32_t ft, uint32_t fs, uint32_t fd) {
    UpperExpect e;
    // The prefix test also matches MADDA and MSUBA, so the special multiply-add forms read ACC as
    // well as write it.
    const bool multiplyAdd = startsWith(name, "MADD") || startsWith(name, "MSUB");
    if (special && (startsWith(name, "ITOF") || startsWith(name, "FTOI") || name == "ABS")) {
        e.reads = merged({{fs, dest}});
        // A write to vf0 or with an empty dest is not expected to be recorded. For example, ITOF0
        // with ft = 0 expects reads only.
        if (ft && dest) e.writeReg = ft, e.writeMask = dest;
    } else if (name == "CLIP") {
        e.reads = merged({{fs, XYZ}, {ft, W}});
    } else if (name == "NOP" || name == "(none)") {
    } else {
        const char last = name.back();
        uint32_t ftMask = dest;
        // Only names ending in a lowercase lane letter narrow ft to that one broadcast lane. For
        // example, MULy reads ft.y whatever dest is.
        if (laneOfName(name) && name != "MAX" && name != "MINI" && name != "ADDA" && name != "MULA")
            ftMask = laneOfName(name);
        // The q and i forms take their second operand from Q or I, so no ft read is expected.
        if (last == 'q' || last == 'i') ftMask = 0;
        // OPMSUB and OPMULA read ft.xyz whatever dest holds.
        if (startsWith(name, "OPM")) ftMask = XYZ;
        e.reads = merged({{fs, dest}, {ft, ftMask}});
        if (special) {
            e.accWrite = dest;
            if (multiplyAdd) e.accRead = dest;
        } else {
            // Writes to vf0 or with dest 0 are not expected. For example, ft = 0 and fs = 0 with
            // dest = 0 gives fd = 0, and so no write.
            if (fd && dest) e.writeReg = fd, e.writeMask = dest;
            if (multiplyAdd || name == "OPMSUB") e.accRead = dest;
        }
    }
    return e;
}

}  // namespace

// Goes over normal functs 0x00..0x3F, then special numbers 0x00..0x7F mapped to codes 0x40..0xBF.
// Each is tried with all 16 dest masks and the 36 ft/fs pairs. Every accepted word must match
// expectUpper, and every reserved one must throw with the exact message.
TEST(VuUsageProperty, EveryUpperEncoding) {
    int checked = 0, refused = 0;
    for (uint32_t code = 0; code < 0x40 + 0x80; ++code) {
        const bool special = code >= 0x40;
        for (uint32_t dest = 0; dest < 16; ++dest)
            for (uint32_t ft : kFieldSpread)
                for (uint32_t fs : kFieldSpread) {
                    // fd is derived so that it varies with the other fields. For example, ft = 5,
                    // fs = 16, dest = 3 gives (5 + 32 + 3) & 31 = 8.
                    const uint32_t fd = (ft + 2 * fs + dest) & 31;
                    uint32_t word;
                    std::string name;
                    if (special) {
                        // Dest bit 0 is copied into word bit 30. The expectation does not depend
                        // on it, so upperUsage has to give the same usage with or without that
                        // bit.
                        word = upperSpecialWord(code - 0x40, dest, ft, fs) | (dest & 1u) << 30;
                        name = specialName(code - 0x40);
                    } else {
                        // Dest bit 1 lands in word bit 31. As with bit 30 for special words, the
                        // expected usage is the same either way.
                        word = upperWord(code, dest, ft, fs, fd) | (dest & 2u) << 30;
                        if (code < 48) name = kNormalNames[code];
                        // Codes 0x3C..0x3F are neither refused nor checked here, so the totals
                        // below leave them out.
                        if (code >= 0x3C) continue;  // the special table's territory
                    }
                    // Reserved words must raise std::runtime_error whose text names the word as
                    // eight lowercase hex digits. Accepting such a word counts as a failure.
                    if (name.empty()) {
                        char expected[64];
                        std::snprintf(expected, sizeof expected, "reserved upper instruction %08x", word);
                        try {
                            upperUsage(word);
                            ADD_FAILURE() << "accepted " << std::hex << word;
                        } catch (const std::runtime_error& e) {
                            EXPECT_STREQ(e.what(), expected);
                        }
                        ++refused;
                        continue;
                    }
                    const Usage u = upperUsage(word);
                    // Special words have no fd field, so fd is passed as 0.
                    const UpperExpect e = expectUpper(name, special, dest, ft, fs, special ? 0 : fd);
                    ASSERT_EQ(readsOf(u), e.reads) << name << " word " << std::hex << word;
                    // Only fs and ft can be read, so at most two entries are allowed.
                    EXPECT_LE(u.vfReads.size(), 2u);
                    EXPECT_EQ(u.vfWriteReg, e.writeReg) << name;
                    EXPECT_EQ(u.vfWriteMask, e.writeMask) << name;
                    EXPECT_EQ(u.accRead, e.accRead) << name;
                    EXPECT_EQ(u.accWrite, e.accWrite) << name;
                    // Every accepted upper operation is expected on the Fmac unit with latency 4,
                    // with no vi traffic and no Q/P waits.
                    EXPECT_EQ(u.unit, Unit::Fmac);
                    EXPECT_EQ(u.latency, 4);
                    EXPECT_EQ(u.viReads | u.viWrites, 0u);
                    EXPECT_FALSE(u.waitQ || u.waitP || u.oldViToBranch);
                    ++checked;
                }
    }
    // 0x30..0x3B normal functs and the 0x2B, 0x31..0x7F special numbers are the reserved ones.
    EXPECT_EQ(refused, (12 + 1 + 79) * 16 * 36);
    // There are 48 named normal functs, and 48 special numbers (0x00..0x30 without 0x2B). That
    // gives 96 × 576 = 55296 checked words.
    EXPECT_EQ(checked, (48 + 48) * 16 * 36);
}

namespace {

// Unit and latency that lowerUsage must report for an accepted key.
struct LowerExpect {
    Unit unit;
    int latency;
};

// Accepted lower operations by key: primary opcode, 0x100 + integer funct, 0x200 + special number.
const std::map<uint32_t, LowerExpect> kAccepted = {
    {0x00, {Unit::LoadStore, 4}},  {0x01, {Unit::LoadStore, 1}},  {0x04, {Unit::LoadStore, 4}},
    {0x05, {Unit::LoadStore, 1}},  {0x08, {Unit::Integer, 1}},    {0x09, {Unit::Integer, 1}},
    {0x10, {Unit::Integer, 1}},    {0x11, {Unit::Fmac, 4}},       {0x12, {Unit::Integer, 1}},
    {0x13, {Unit::Integer, 1}},    {0x14, {Unit::Integer, 1}},    {0x15, {Unit::Fmac, 4}},
    {0x16, {Unit::Integer, 1}},    {0x17, {Unit::Integer, 1}},    {0x18, {Unit::Integer, 1}},
    {0x1A, {Unit::Integer, 1}},    {0x1B, {Unit::Integer, 1}},    {0x1C, {Unit::Integer, 1}},
    {0x20, {Unit::Branch, 0}},     {0x21, {Unit::Branch, 1}},     {0x24, {Unit::Branch, 0}},
    {0x25, {Unit::Branch, 1}},     {0x28, {Unit::Branch, 0}},     {0x29, {Unit::Branch, 0}},
    {0x2C, {Unit::Branch, 0}},     {0x2D, {Unit::Branch, 0}},     {0x2E, {Unit::Branch, 0}},
    {0x2F, {Unit::Branch, 0}},     {0x130, {Unit::Integer, 1}},   {0x131, {Unit::Integer, 1}},
    {0x132, {Unit::Integer, 1}},   {0x134, {Unit::Integer, 1}},   {0x135, {Unit::Integer, 1}},
    {0x230, {Unit::Fmac, 4}},      {0x231, {Unit::Fmac, 4}},      {0x234, {Unit::LoadStore, 4}},
    {0x235, {Unit::LoadStore, 1}}, {0x236, {Unit::LoadStore, 4}}, {0x237, {Unit::LoadStore, 1}},
    {0x238, {Unit::Fdiv, 7}},      {0x239, {Unit::Fdiv, 7}},      {0x23A, {Unit::Fdiv, 13}},
    {0x23B, {Unit::Fdiv, 0}},      {0x23C, {Unit::Integer, 1}},   {0x23D, {Unit::Fmac, 4}},
    {0x23E, {Unit::LoadStore, 4}}, {0x23F, {Unit::LoadStore, 1}}, {0x240, {Unit::Fmac, 4}},
    {0x241, {Unit::Fmac, 4}},      {0x242, {Unit::Integer, 1}},   {0x243, {Unit::Integer, 1}},
    {0x264, {Unit::Fmac, 4}},      {0x268, {Unit::Integer, 1}},   {0x269, {Unit::Integer, 1}},
    {0x26C, {Unit::Kick, 2}},      {0x270, {Unit::Efu, 11}},      {0x271, {Unit::Efu, 18}},
    {0x272, {Unit::Efu, 18}},      {0x273, {Unit::Efu, 24}},      {0x274, {Unit::Efu, 54}},
    {0x275, {Unit::Efu, 54}},      {0x276, {Unit::Efu, 12}},      {0x278, {Unit::Efu, 12}},
    {0x279, {Unit::Efu, 18}},      {0x27A, {Unit::Efu, 12}},      {0x27B, {Unit::Efu, 0}},
    {0x27C, {Unit::Efu, 29}},      {0x27D, {Unit::Efu, 54}},      {0x27E, {Unit::Efu, 44}},
};

// Bit mask of a vi register, with vi0 giving no bit. Because of this, the allowed sets built below
// never include vi0.
uint32_t bit(uint32_t reg) { return reg ? 1u << reg : 0; }

// Checks one lower word. NOP and the all-zero word must have no unit and no register use. Keys
// missing from kAccepted must throw with the exact reserved message. Accepted keys must match the
// table's unit and latency and touch only registers named by the word's own fields.
void checkLower(uint32_t word, uint32_t key) {
    SCOPED_TRACE(testing::Message() << "lower " << std::hex << word << " key " << key);
    if (word == NOP() || word == 0) {
        const Usage u = lowerUsage(word);
        EXPECT_EQ(u.unit, Unit::None);
        EXPECT_TRUE(u.vfReads.empty());
        EXPECT_EQ(u.vfWriteReg | u.viReads | u.viWrites, 0u);
        return;
    }
    auto found = kAccepted.find(key);
    if (found == kAccepted.end()) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "reserved lower instruction %08x", word);
        try {
            lowerUsage(word);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), expected);
        }
        return;
    }
    const Usage u = lowerUsage(word);
    // The fields are read straight from the word: dest is bits 21..24, it is bits 16..20, is is
    // bits 11..15 and id is bits 6..10. The register checks below compare against these.
    const uint32_t dest = (word >> 21) & 15, it = (word >> 16) & 31, is = (word >> 11) & 31, id = (word >> 6) & 31;
    EXPECT_EQ(u.unit, found->second.unit);
    EXPECT_EQ(u.latency, found->second.latency);
    for (const auto& [reg, mask] : u.vfReads) {
        // Every vf read must name is or it, with a non-empty mask inside the four lane bits.
        EXPECT_TRUE(reg == is || reg == it) << "reads vf" << reg;
        EXPECT_NE(mask, 0u);
        EXPECT_EQ(mask & ~15u, 0u);
    }
    // A vf write may only go to it, under exactly the dest mask. When there is no write, the mask
    // must be 0 too.
    if (u.vfWriteReg) {
        EXPECT_EQ(u.vfWriteReg, it);
        EXPECT_EQ(u.vfWriteMask, dest);
    } else {
        EXPECT_EQ(u.vfWriteMask, 0u);
    }
    // vi reads are limited to is, it, or the register in the low four bits of is.
    EXPECT_EQ(u.viReads & ~(bit(is) | bit(it) | bit(is & 15)), 0u);
    // vi writes are limited to is, it, id, the low four bits of it, or vi1 (mask 2).
    EXPECT_EQ(u.viWrites & ~(bit(is) | bit(it) | bit(id) | bit(it & 15) | 2u), 0u);
    EXPECT_EQ((u.viReads | u.viWrites) & 1u, 0u) << "VI0 is never recorded";
    EXPECT_EQ(u.accRead | u.accWrite, 0u);
    // Only keys 0x234 and 0x236 report a vi latency of 1. Every other accepted key must report 0.
    EXPECT_EQ(u.viLatency, (key == 0x234 || key == 0x236) ? 1 : 0);
    if (u.oldViToBranch) {
        EXPECT_TRUE(u.unit == Unit::Integer || u.unit == Unit::LoadStore);
    }
}

}  // namespace

// Covers every primary opcode with three dest masks and the 36 ft/fs pairs. Opcode 0x40 expands
// into integer functs 0..0x3B, keyed 0x100 + funct, and special numbers 0..0x7F, keyed 0x200 +
// op7. Primary opcodes above 0x40 get key 0xFFFF, which kAccepted lacks, so they must be refused.
TEST(VuUsageProperty, EveryLowerEncoding) {
    for (uint32_t opcode = 0; opcode < 0x80; ++opcode)
        for (uint32_t dest : {0u, 8u, 15u})
            for (uint32_t ft : kFieldSpread)
                for (uint32_t fs : kFieldSpread) {
                    if (opcode == 0x40) {
                        for (uint32_t funct = 0; funct < 0x3C; ++funct) {
                            // id is derived as (ft ^ fs) & 31 so that it varies. dest is ORed into
                            // bits 21 and up after assembly.
                            const uint32_t word = alu(funct, ft, fs, (ft ^ fs) & 31) | dest << 21;
                            checkLower(word, 0x100 + funct);
                        }
                        for (uint32_t op7 = 0; op7 < 0x80; ++op7) checkLower(special(op7, dest, ft, fs), 0x200 + op7);
                    } else {
                        // The immediate also varies with the fields. For example, ft = 5 and fs =
                        // 16 give 5 × 37 + 16 = 201.
                        const uint32_t word = primary(opcode, dest, ft, fs, static_cast<int32_t>(ft * 37 + fs));
                        checkLower(word, opcode > 0x40 ? 0xFFFF : opcode);
                    }
                }
}
