/*
 * Builds VU micro-mode instruction words from names and operands and stores them into a byte image
 * of 8-byte pairs, lower word first, then upper word. Upper-half helpers look a name up in a table
 * whose index or code becomes the function field; lower-half helpers pack fixed opcodes into the
 * same field positions; the flag helpers OR single bits into a finished upper word. Program keeps
 * the image and a pc: org moves pc, pair writes at pc and steps it by 8, and to() reads pc, so it
 * must be called while pc still points at the branch's pair. Unknown names throw
 * std::invalid_argument, and writes past the image throw std::out_of_range.
 */
#pragma once

// A small VU assembler: instruction names to words, so microprograms read like their listings. The demo's
// microcode is written with it, and the lifter tests build their cases with it.
// The encodings are the published VU micro-mode layout, written here independently of the lifter.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vuasm {

// Dest masks put x in the high bit and w in the low one, so XYZ = 8 | 4 | 2 = 14; the Lane values
// 0 to 3 pick one field for DIV, SQRT, RSQRT and MTIR.
constexpr uint32_t X = 8, Y = 4, Z = 2, W = 1, XY = 12, XYZ = 14, XYZW = 15;
enum Lane : uint32_t { lx = 0, ly = 1, lz = 2, lw = 3 };

// ---- upper half ----------------------------------------------------------------------------------

inline uint32_t upperWord(uint32_t funct, uint32_t dest, uint32_t ft, uint32_t fs, uint32_t fd) {
    // Each field is masked to its width so a too-large register number cannot spill into its
    // neighbour; fd 33 encodes as fd 1.
    return (dest & 15) << 21 | (ft & 31) << 16 | (fs & 31) << 11 | (fd & 31) << 6 | (funct & 63);
}
inline uint32_t upperSpecialWord(uint32_t op7, uint32_t dest, uint32_t ft, uint32_t fs) {
    // The 7-bit code is split: its top five bits go to bits 6-10, its low two to bits 0-1, with
    // 0x3C between. For NOP (0x2F): 11 << 6 = 0x2C0, plus 0x3C and 3, gives 0x2FF.
    return (dest & 15) << 21 | (ft & 31) << 16 | (fs & 31) << 11 | ((op7 >> 2) & 31) << 6 | 0x3C | (op7 & 3);
}

// Normal upper operations by name: NAME fd, fs, ft (broadcast forms take ft's lane from the name).
inline uint32_t up(const std::string& name, uint32_t dest, uint32_t fd, uint32_t fs, uint32_t ft = 0) {
    // A name's position in this table is its function code: ADDx is 0, MULi is 30, ADD is 40, MINI
    // is 47; the broadcast lane is in the code's low two bits.
    static const char* const names[48] = {
        "ADDx",  "ADDy",  "ADDz",  "ADDw",  "SUBx", "SUBy", "SUBz", "SUBw",  "MADDx", "MADDy", "MADDz",  "MADDw",
        "MSUBx", "MSUBy", "MSUBz", "MSUBw", "MAXx", "MAXy", "MAXz", "MAXw",  "MINIx", "MINIy", "MINIz",  "MINIw",
        "MULx",  "MULy",  "MULz",  "MULw",  "MULq", "MAXi", "MULi", "MINIi", "ADDq",  "MADDq", "ADDi",   "MADDi",
        "SUBq",  "MSUBq", "SUBi",  "MSUBi", "ADD",  "MADD", "MUL",  "MAX",   "SUB",   "MSUB",  "OPMSUB", "MINI"};
    // Exact, case-sensitive match, so "addx" throws.
    for (uint32_t f = 0; f < 48; ++f)
        if (name == names[f]) return upperWord(f, dest, ft, fs, fd);
    throw std::invalid_argument("vuasm: no upper operation " + name);
}

// Special upper operations by name: NAME fs, ft (ITOF/FTOI/ABS write ft; accumulator forms write acc).
inline uint32_t ups(const std::string& name, uint32_t dest, uint32_t fs = 0, uint32_t ft = 0) {
    struct Entry {
        const char* name;
        uint32_t op;
    };
    // Entries carry their code explicitly because the codes are not contiguous: 0x2B has no name
    // here.
    static const Entry table[] = {
        {"ADDAx", 0x00},  {"ADDAy", 0x01},  {"ADDAz", 0x02},  {"ADDAw", 0x03},  {"SUBAx", 0x04},  {"SUBAy", 0x05},
        {"SUBAz", 0x06},  {"SUBAw", 0x07},  {"MADDAx", 0x08}, {"MADDAy", 0x09}, {"MADDAz", 0x0A}, {"MADDAw", 0x0B},
        {"MSUBAx", 0x0C}, {"MSUBAy", 0x0D}, {"MSUBAz", 0x0E}, {"MSUBAw", 0x0F}, {"ITOF0", 0x10},  {"ITOF4", 0x11},
        {"ITOF12", 0x12}, {"ITOF15", 0x13}, {"FTOI0", 0x14},  {"FTOI4", 0x15},  {"FTOI12", 0x16}, {"FTOI15", 0x17},
        {"MULAx", 0x18},  {"MULAy", 0x19},  {"MULAz", 0x1A},  {"MULAw", 0x1B},  {"MULAq", 0x1C},  {"ABS", 0x1D},
        {"MULAi", 0x1E},  {"CLIP", 0x1F},   {"ADDAq", 0x20},  {"MADDAq", 0x21}, {"ADDAi", 0x22},  {"MADDAi", 0x23},
        {"SUBAq", 0x24},  {"MSUBAq", 0x25}, {"SUBAi", 0x26},  {"MSUBAi", 0x27}, {"ADDA", 0x28},   {"MADDA", 0x29},
        {"MULA", 0x2A},   {"SUBA", 0x2C},   {"MSUBA", 0x2D},  {"OPMULA", 0x2E}, {"NOP", 0x2F}};
    // upperSpecialWord takes ft before fs, the reverse of this function's parameters.
    for (const auto& e : table)
        if (name == e.name) return upperSpecialWord(e.op, dest, ft, fs);
    throw std::invalid_argument("vuasm: no special upper operation " + name);
}

// The upper NOP word, 0x2FF; pair() uses it when no upper word is given.
inline uint32_t NOPu() { return upperSpecialWord(0x2F, 0, 0, 0); }
inline uint32_t withE(uint32_t upper) { return upper | 1u << 30; }
inline uint32_t withI(uint32_t upper) { return upper | 1u << 31; }
inline uint32_t withD(uint32_t upper) { return upper | 1u << 28; }

// ---- lower half ----------------------------------------------------------------------------------

inline uint32_t primary(uint32_t opcode, uint32_t dest, uint32_t ft, uint32_t fs, int32_t imm11) {
    // imm11 is two's complement cut to 11 bits, so it spans -1024 to 1023 and -1 encodes as 0x7FF.
    return (opcode & 0x7F) << 25 | (dest & 15) << 21 | (ft & 31) << 16 | (fs & 31) << 11 |
        (static_cast<uint32_t>(imm11) & 0x7FF);
}
// The same 7-bit split as upperSpecialWord, under lower opcode 0x40.
inline uint32_t special(uint32_t op7, uint32_t dest, uint32_t ft, uint32_t fs) {
    return 0x40u << 25 | (dest & 15) << 21 | (ft & 31) << 16 | (fs & 31) << 11 | ((op7 >> 2) & 31) << 6 | 0x3C |
        (op7 & 3);
}
inline uint32_t alu(uint32_t funct, uint32_t it, uint32_t is, uint32_t id) {
    return 0x40u << 25 | (it & 31) << 16 | (is & 31) << 11 | (id & 31) << 6 | funct;
}
// The field selects take the place of the dest field (fsf in bits 21-22, ftf in 23-24), which is
// why DIV, SQRT, RSQRT and MTIR pass dest 0.
inline uint32_t lanes(uint32_t fsf, uint32_t ftf) { return (ftf & 3) << 23 | (fsf & 3) << 21; }

inline uint32_t NOP() { return 0x8000033Cu; }
inline uint32_t LQ(uint32_t dest, uint32_t ft, uint32_t is, int32_t imm) { return primary(0x00, dest, ft, is, imm); }
// The stored register goes in the fs field and the base register in ft, the reverse of LQ; SQI and
// SQD do the same.
inline uint32_t SQ(uint32_t dest, uint32_t fs, uint32_t it, int32_t imm) { return primary(0x01, dest, it, fs, imm); }
inline uint32_t ILW(uint32_t dest, uint32_t it, uint32_t is, int32_t imm) { return primary(0x04, dest, it, is, imm); }
inline uint32_t ISW(uint32_t dest, uint32_t it, uint32_t is, int32_t imm) { return primary(0x05, dest, it, is, imm); }
// The 15-bit immediate is split: low 11 bits in bits 0-10, top four in the dest field. 0x1234 puts
// 0x234 low and 2 in bits 21-24.
inline uint32_t imm15Word(uint32_t opcode, uint32_t it, uint32_t is, uint32_t imm15) {
    return (opcode << 25) | ((imm15 >> 11) & 15) << 21 | (it & 31) << 16 | (is & 31) << 11 | (imm15 & 0x7FF);
}
inline uint32_t IADDIU(uint32_t it, uint32_t is, uint32_t imm15) { return imm15Word(0x08, it, is, imm15); }
inline uint32_t ISUBIU(uint32_t it, uint32_t is, uint32_t imm15) { return imm15Word(0x09, it, is, imm15); }
// The 24-bit immediate fills bits 0-23 whole; FCAND and FCOR use the same layout.
inline uint32_t FCSET(uint32_t imm24) { return 0x11u << 25 | (imm24 & 0xFFFFFF); }
inline uint32_t FCAND(uint32_t imm24) { return 0x12u << 25 | (imm24 & 0xFFFFFF); }
inline uint32_t FCOR(uint32_t imm24) { return 0x13u << 25 | (imm24 & 0xFFFFFF); }
// Bit 11 of the 12-bit immediate moves to bit 21; bits 0-10 stay in place.
inline uint32_t FSAND(uint32_t it, uint32_t imm12) {
    return 0x16u << 25 | (imm12 >> 11 & 1) << 21 | (it & 31) << 16 | (imm12 & 0x7FF);
}
inline uint32_t FMAND(uint32_t it, uint32_t is) { return primary(0x1A, 0, it, is, 0); }
inline uint32_t FCGET(uint32_t it) { return primary(0x1C, 0, it, 0, 0); }
// Branch offsets count pairs from the pair after the branch; Program::to computes them.
inline uint32_t B(int32_t imm) { return primary(0x20, 0, 0, 0, imm); }
inline uint32_t BAL(uint32_t it, int32_t imm) { return primary(0x21, 0, it, 0, imm); }
inline uint32_t JR(uint32_t is) { return primary(0x24, 0, 0, is, 0); }
inline uint32_t JALR(uint32_t it, uint32_t is) { return primary(0x25, 0, it, is, 0); }
inline uint32_t IBEQ(uint32_t it, uint32_t is, int32_t imm) { return primary(0x28, 0, it, is, imm); }
inline uint32_t IBNE(uint32_t it, uint32_t is, int32_t imm) { return primary(0x29, 0, it, is, imm); }
inline uint32_t IBLTZ(uint32_t is, int32_t imm) { return primary(0x2C, 0, 0, is, imm); }
inline uint32_t IBGTZ(uint32_t is, int32_t imm) { return primary(0x2D, 0, 0, is, imm); }
inline uint32_t IBLEZ(uint32_t is, int32_t imm) { return primary(0x2E, 0, 0, is, imm); }
inline uint32_t IBGEZ(uint32_t is, int32_t imm) { return primary(0x2F, 0, 0, is, imm); }
inline uint32_t IADD(uint32_t id, uint32_t is, uint32_t it) { return alu(0x30, it, is, id); }
inline uint32_t ISUB(uint32_t id, uint32_t is, uint32_t it) { return alu(0x31, it, is, id); }
// The signed 5-bit immediate goes in the id position (bits 6-10), so it spans -16 to 15 and -1
// encodes as 31.
inline uint32_t IADDI(uint32_t it, uint32_t is, int32_t imm5) {
    return alu(0x32, it, is, static_cast<uint32_t>(imm5) & 31);
}
inline uint32_t IAND(uint32_t id, uint32_t is, uint32_t it) { return alu(0x34, it, is, id); }
inline uint32_t IOR(uint32_t id, uint32_t is, uint32_t it) { return alu(0x35, it, is, id); }
inline uint32_t MOVE(uint32_t dest, uint32_t ft, uint32_t fs) { return special(0x30, dest, ft, fs); }
inline uint32_t MR32(uint32_t dest, uint32_t ft, uint32_t fs) { return special(0x31, dest, ft, fs); }
inline uint32_t LQI(uint32_t dest, uint32_t ft, uint32_t is) { return special(0x34, dest, ft, is); }
inline uint32_t SQI(uint32_t dest, uint32_t fs, uint32_t it) { return special(0x35, dest, it, fs); }
inline uint32_t LQD(uint32_t dest, uint32_t ft, uint32_t is) { return special(0x36, dest, ft, is); }
inline uint32_t SQD(uint32_t dest, uint32_t fs, uint32_t it) { return special(0x37, dest, it, fs); }
inline uint32_t DIV(uint32_t fs, Lane fsf, uint32_t ft, Lane ftf) { return special(0x38, 0, ft, fs) | lanes(fsf, ftf); }
inline uint32_t SQRT(uint32_t ft, Lane ftf) { return special(0x39, 0, ft, 0) | lanes(0, ftf); }
inline uint32_t RSQRT(uint32_t fs, Lane fsf, uint32_t ft, Lane ftf) {
    return special(0x3A, 0, ft, fs) | lanes(fsf, ftf);
}
inline uint32_t WAITQ() { return special(0x3B, 0, 0, 0); }
inline uint32_t MTIR(uint32_t it, uint32_t fs, Lane fsf) { return special(0x3C, 0, it, fs) | lanes(fsf, 0); }
inline uint32_t MFIR(uint32_t dest, uint32_t ft, uint32_t is) { return special(0x3D, dest, ft, is); }
inline uint32_t ILWR(uint32_t dest, uint32_t it, uint32_t is) { return special(0x3E, dest, it, is); }
inline uint32_t ISWR(uint32_t dest, uint32_t it, uint32_t is) { return special(0x3F, dest, it, is); }
inline uint32_t XTOP(uint32_t it) { return special(0x68, 0, it, 0); }
inline uint32_t XITOP(uint32_t it) { return special(0x69, 0, it, 0); }
inline uint32_t XGKICK(uint32_t is) { return special(0x6C, 0, 0, is); }
inline uint32_t ESADD(uint32_t fs) { return special(0x70, 0, 0, fs); }
inline uint32_t WAITP() { return special(0x7B, 0, 0, 0); }

// ---- programs ------------------------------------------------------------------------------------

// A micro-memory image filled pair by pair; `to` gives the branch offset from the next pair to a target.
// Unwritten pairs hold an E-bit NOP, so a flow that strays from the written program ends at once.
struct Program {
    std::vector<uint8_t> image;
    uint32_t pc = 0;

    // The default 16384 bytes hold 2048 pairs. Only whole 8-byte slots are filled, so for a size
    // that is not a multiple of 8 the last bytes stay zero.
    explicit Program(std::size_t size = 16384) : image(size, 0) {
        for (std::size_t at = 0; at + 8 <= size; at += 8) put(static_cast<uint32_t>(at), NOP(), withE(NOPu()));
    }
    // Only moves pc; whatever was written there stays until a pair overwrites it.
    Program& org(uint32_t at) {
        pc = at;
        return *this;
    }
    // Writes over whatever occupies pc, including the E-bit filler, and returns the program so
    // calls chain.
    Program& pair(uint32_t lower, uint32_t upper = NOPu()) {
        put(pc, lower, upper);
        pc += 8;
        return *this;
    }
    // Offset from the pair after pc. With pc = 0x40 and target 0x20: (32 - 64 - 8) / 8 = -5.
    // Targets off an 8-byte boundary truncate toward zero.
    int32_t to(uint32_t target) const { return (static_cast<int32_t>(target) - static_cast<int32_t>(pc) - 8) / 8; }

    // Both words are stored little-endian, the lower word at `at` and the upper at `at` + 4;
    // image.at throws std::out_of_range past the end.
    void put(uint32_t at, uint32_t lower, uint32_t upper) {
        for (int b = 0; b < 4; ++b) {
            image.at(at + b) = static_cast<uint8_t>(lower >> (8 * b));
            image.at(at + 4 + b) = static_cast<uint8_t>(upper >> (8 * b));
        }
    }
};

}  // namespace vuasm
