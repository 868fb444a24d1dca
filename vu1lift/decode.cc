/*
 * Decodes the two words of a VU instruction pair into Upper and Lower records and names them from
 * opcode tables. It also holds the process-wide VU0 mode and normalisation map that the address
 * masks and operand text depend on. decodeUpper uses kUP or kUPS depending on the funct field.
 * decodeLower sorts the lower word into integer ALU, special or primary form, and for the primary
 * form computes a branch target wrapped by branchTargetMask. nv reads whatever map
 * setNormalisationMap last installed to decide whether an operand needs a norm() wrapper.
 */
#include "vu1lift/decode.h"

#include <cstdio>
#include <stdexcept>

#include "vu1lift/text.h"

namespace verdax::vu1lift {

namespace {

// Groups of four broadcast forms get the lane suffixes; every other entry is named whole.
std::map<uint32_t, std::string> buildTable(std::initializer_list<std::pair<uint32_t, const char*>> lanes,
                                           std::initializer_list<std::pair<uint32_t, const char*>> whole) {
    // Each key may appear only once across both lists, or the build throws. For example, {0x00,
    // "ADD"} fills 0x00 to 0x03 with ADDx, ADDy, ADDz and ADDw, while 0x28 "ADD" is a separate
    // whole entry.
    std::map<uint32_t, std::string> table;
    auto put = [&table](uint32_t key, std::string name) {
        if (!table.emplace(key, std::move(name)).second) throw std::logic_error("duplicate VU opcode table entry");
    };
    for (const auto& [first, stem] : lanes)
        for (uint32_t lane = 0; lane < 4; ++lane) put(first + lane, std::string(stem) + "xyzw"[lane]);
    for (const auto& [key, name] : whole) put(key, name);
    return table;
}

// False selects the VU1 masks of 0x3FFF until a mode is raised.
bool g_vu0Mode = false;
// Null makes nv wrap every operand in norm().
const NormalisationMap* g_normalisation = nullptr;

}  // namespace

// Keyed by the upper funct. The lane groups cover 0x00 to 0x1B and the whole entries cover 0x1C to
// 0x2F. A funct with no entry decodes as "?up" plus its hex value.
const std::map<uint32_t, std::string> kUP = buildTable(
    {{0x00, "ADD"}, {0x04, "SUB"}, {0x08, "MADD"}, {0x0C, "MSUB"}, {0x10, "MAX"}, {0x14, "MINI"}, {0x18, "MUL"}},
    {{0x1C, "MULq"},  {0x1D, "MAXi"},  {0x1E, "MULi"},  {0x1F, "MINIi"},  {0x20, "ADDq"},
     {0x21, "MADDq"}, {0x22, "ADDi"},  {0x23, "MADDi"}, {0x24, "SUBq"},   {0x25, "MSUBq"},
     {0x26, "SUBi"},  {0x27, "MSUBi"}, {0x28, "ADD"},   {0x29, "MADD"},   {0x2A, "MUL"},
     {0x2B, "MAX"},   {0x2C, "SUB"},   {0x2D, "MSUB"},  {0x2E, "OPMSUB"}, {0x2F, "MINI"}});

// Keyed by specialOp, which is the fd field shifted left two with the word's low two bits joined
// in, as decodeUpper and decodeLower compute it.
const std::map<uint32_t, std::string> kUPS = buildTable(
    {{0x00, "ADDA"}, {0x04, "SUBA"}, {0x08, "MADDA"}, {0x0C, "MSUBA"}, {0x18, "MULA"}},
    {{0x10, "ITOF0"},  {0x11, "ITOF4"},  {0x12, "ITOF12"}, {0x13, "ITOF15"}, {0x14, "FTOI0"}, {0x15, "FTOI4"},
     {0x16, "FTOI12"}, {0x17, "FTOI15"}, {0x1C, "MULAq"},  {0x1D, "ABS"},    {0x1E, "MULAi"}, {0x1F, "CLIP"},
     {0x20, "ADDAq"},  {0x21, "MADDAq"}, {0x22, "ADDAi"},  {0x23, "MADDAi"}, {0x24, "SUBAq"}, {0x25, "MSUBAq"},
     {0x26, "SUBAi"},  {0x27, "MSUBAi"}, {0x28, "ADDA"},   {0x29, "MADDA"},  {0x2A, "MULA"},  {0x2C, "SUBA"},
     {0x2D, "MSUBA"},  {0x2E, "OPMULA"}, {0x2F, "NOP"}});

const std::set<uint32_t> kBranchOps = {0x20, 0x21, 0x24, 0x25, 0x28, 0x29, 0x2C, 0x2D, 0x2E, 0x2F};
// The status and MAC flag opcodes of the op namespace: FSEQ to FSOR, FMEQ, FMAND and FMOR.
const std::set<uint32_t> kMacStatusReaders = {0x14, 0x15, 0x16, 0x17, 0x18, 0x1A, 0x1B};

const char* unitName(Unit unit) {
    static const char* const names[] = {"None", "Fmac", "LoadStore", "Fdiv", "Efu", "Integer", "Branch", "Kick"};
    // Indexed by the enum value, so this order must follow the Unit enumerators 0 to 7.
    return names[static_cast<unsigned>(unit)];
}

bool isBranchWord(uint32_t lower, uint32_t upper) {
    return !(upper & kUpperIBit) && kBranchOps.count(lowerOpcode(lower));
}

Upper decodeUpper(uint32_t word) {
    Upper u;
    u.dest = (word >> 21) & 0xF;
    u.ft = (word >> 16) & 0x1F;
    u.fs = (word >> 11) & 0x1F;
    u.fd = (word >> 6) & 0x1F;
    u.funct = word & 0x3F;
    // A funct of 0x3C to 0x3F selects the special table. For example, fd field 0x0B with low bits
    // 3 gives (0x0B << 2) | 3 = 0x2F, which is NOP.
    if (u.funct > 0x3B) {
        u.special = true;
        u.specialOp = (((word >> 6) & 0x1F) << 2) | (word & 3);
        auto found = kUPS.find(u.specialOp);
        u.mnemonic = found != kUPS.end() ? found->second : F("?ups%x", u.specialOp);
    } else {
        auto found = kUP.find(u.funct);
        u.mnemonic = found != kUP.end() ? found->second : F("?up%x", u.funct);
    }
    return u;
}

Lower decodeLower(uint32_t word, uint32_t pc) {
    Lower l;
    l.dest = (word >> 21) & 0xF;
    l.ft = (word >> 16) & 0x1F;
    l.fs = (word >> 11) & 0x1F;
    l.fd = (word >> 6) & 0x1F;
    const uint32_t opcode = lowerOpcode(word);
    if (opcode == op::Special) {
        const uint32_t funct = word & 0x3F;
        static const std::map<uint32_t, const char*> alu = {
            {0x30, "IADD"}, {0x31, "ISUB"}, {0x32, "IADDI"}, {0x34, "IAND"}, {0x35, "IOR"}};
        if (auto found = alu.find(funct); found != alu.end()) {
            l.kind = LowerKind::IntegerAlu;
            l.mnemonic = found->second;
            // The 5-bit fd field is sign-extended, so 0x1F becomes -1 and 0x0F becomes 15.
            l.imm = static_cast<int32_t>(l.fd << 27) >> 27;
            return l;
        }
        // Other Special functs fall through as Primary with opcode 0x40, which translateLower does
        // not name.
        if (funct >= 0x3C) {
            l.kind = LowerKind::SpecialLower;
            l.specialOp = (((word >> 6) & 0x1F) << 2) | (word & 3);
            l.fsf = (word >> 21) & 3;
            l.ftf = (word >> 23) & 3;
            return l;
        }
    }
    l.kind = LowerKind::Primary;
    l.opcode = opcode;
    // The immediate is the low 11 bits, sign-extended. The target counts pairs after the delay
    // pair and wraps around the ring. With pc 0x0010 and imm -2 it is 0x0008; with pc 0 and imm -2
    // the sum is -8, which masks to 0x3FF8 in VU1 mode.
    l.imm = static_cast<int32_t>(word << 21) >> 21;
    l.target =
        static_cast<uint32_t>(static_cast<int64_t>(pc) + 8 + static_cast<int64_t>(l.imm) * 8) & branchTargetMask();
    return l;
}

void reserved(const char* kind, uint32_t word) {
    char message[64];
    std::snprintf(message, sizeof message, "reserved %s instruction %08x", kind, word);
    throw std::runtime_error(message);
}

void vu1Only(const std::string& mnemonic, uint32_t pc) {
    // Does nothing in VU1 mode; in VU0 mode the operation is refused through fail.
    if (g_vu0Mode) fail(F("%s at pc %04x is not a VU0 instruction", mnemonic.c_str(), pc));
}

bool vu0Mode() { return g_vu0Mode; }
void setVu0Mode(bool on) { g_vu0Mode = on; }
Vu0ModeScope::Vu0ModeScope(bool on) : previous(g_vu0Mode) { g_vu0Mode = on; }
Vu0ModeScope::~Vu0ModeScope() { g_vu0Mode = previous; }
uint32_t branchTargetMask() { return g_vu0Mode ? 0x0FFFu : 0x3FFFu; }
// Wraps with the same mask as branch targets: in VU1 mode, nextPc(0x3FF8) is 0x4000 & 0x3FFF = 0.
uint32_t nextPc(uint32_t pc, uint32_t pairs) { return (pc + 8 * pairs) & branchTargetMask(); }

const NormalisationMap* normalisationMap() { return g_normalisation; }
void setNormalisationMap(const NormalisationMap* map) { g_normalisation = map; }

std::string nv(uint32_t reg, uint32_t mask) {
    uint32_t known = 0;
    if (g_normalisation) {
        auto found = g_normalisation->find(reg);
        if (found != g_normalisation->end()) known = found->second;
    }
    // A plain register is emitted only when a map is installed, the register is not VF0, and every
    // lane in mask is known normalised. With the map {3: 0xC}, nv(3, 8) gives vf[3] but nv(3, 15)
    // gives norm(vf[3]).
    if (g_normalisation && reg != 0 && (known & mask) == mask) return F("vf[%u]", reg);
    return F("norm(vf[%u])", reg);
}

}  // namespace verdax::vu1lift
