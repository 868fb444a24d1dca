#include "tests/ioplift/mips_text.h"

#include <cstdio>

#include "ioplift/mips_opcodes.h"

namespace verdax::ioplift::test {

namespace {

// Registers print by number, never by ABI name.
std::string r(uint32_t n) { return "r" + std::to_string(n); }
// Uppercase hex with a 0x prefix and no padding, so 255 gives "0xFF"; 16 chars hold "0xFFFFFFFF"
// plus its NUL.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

}  // namespace

std::string disassemble(uint32_t address, uint32_t word) {
    const uint32_t op = word >> 26, rs = (word >> 21) & 31, rt = (word >> 16) & 31, rd = (word >> 11) & 31,
                   sa = (word >> 6) & 31, funct = word & 63;
    // The sign-extended immediate is used for arithmetic, branch offsets and memory offsets; the
    // zero-extended one is used for the logical immediates and lui.
    const int32_t simm = static_cast<int16_t>(word & 0xFFFF);
    const uint32_t zimm = word & 0xFFFF;
    // Branch target is the delay slot address plus offset times four, in wrapping unsigned
    // arithmetic: at 0x10000 an offset of 0xFFFF, which is -1, gives 0x10004 - 4 = 0x10000.
    const std::string branchTarget = hex(address + 4 + static_cast<uint32_t>(simm) * 4);
    // The all-zero word, sll r0, r0, 0, prints as nop.
    if (word == 0) return "nop";
    if (op == mips::Special) {
        // Only the first 44 function codes, up to sltu, are written out; the rest are
        // zero-initialised to null and print as .word.
        static const char* const names[64] = {
            "sll",   nullptr,   "srl",   "sra",   "sllv",  nullptr, "srlv",  "srav",  "jr",    "jalr",  nullptr,
            nullptr, "syscall", "break", nullptr, nullptr, "mfhi",  "mthi",  "mflo",  "mtlo",  nullptr, nullptr,
            nullptr, nullptr,   "mult",  "multu", "div",   "divu",  nullptr, nullptr, nullptr, nullptr, "add",
            "addu",  "sub",     "subu",  "and",   "or",    "xor",   "nor",   nullptr, nullptr, "slt",   "sltu"};
        const char* name = names[funct];
        if (!name) return ".word " + hex(word);
        const std::string n = name;
        // Unnamed function codes have already returned as .word, so each range check below only
        // meets the names that fall in it.
        if (funct <= mips::Sra) return n + " " + r(rd) + ", " + r(rt) + ", " + std::to_string(sa);
        if (funct <= mips::Srav) return n + " " + r(rd) + ", " + r(rt) + ", " + r(rs);
        if (funct == mips::Jr) return n + " " + r(rs);
        if (funct == mips::Jalr) return n + " " + r(rd) + ", " + r(rs);
        if (funct == mips::Syscall || funct == mips::Break) return n;
        if (funct == mips::Mfhi || funct == mips::Mflo) return n + " " + r(rd);
        if (funct == mips::Mthi || funct == mips::Mtlo) return n + " " + r(rs);
        if (funct >= mips::Mult && funct <= mips::Divu) return n + " " + r(rs) + ", " + r(rt);
        return n + " " + r(rd) + ", " + r(rs) + ", " + r(rt);
    }
    switch (op) {
    case mips::RegImm: {
        const char* names[] = {"bltz", "bgez"};
        // Bit 0 of rt picks bltz or bgez, and rt matching Bltzal apart from bit 0 adds "al"; rt
        // 0x11, for example, prints as bgezal.
        const std::string link = (rt >> 1) == (mips::Bltzal >> 1) ? "al" : "";
        // Any other rt prints as a raw word.
        if ((rt & 0xF) > 1) return ".word " + hex(word);
        return std::string(names[rt & 1]) + link + " " + r(rs) + ", " + branchTarget;
    }
    case mips::J:
    case mips::Jal:
        // Target is the top four bits of the delay slot address joined to the 26-bit index shifted
        // left by two: at 0x10000 the word 0x08004004 gives 0x10010.
        return std::string(op == mips::J ? "j " : "jal ") + hex(((address + 4) & 0xF0000000u) | ((word << 2) & 0x0FFFFFFFu));
    case mips::Beq: return "beq " + r(rs) + ", " + r(rt) + ", " + branchTarget;
    case mips::Bne: return "bne " + r(rs) + ", " + r(rt) + ", " + branchTarget;
    case mips::Blez: return "blez " + r(rs) + ", " + branchTarget;
    case mips::Bgtz: return "bgtz " + r(rs) + ", " + branchTarget;
    case mips::Lui: return "lui " + r(rt) + ", " + hex(zimm);
    default: break;
    }
    // Opcodes 8 to 14 are the immediate ALU forms. From Andi up they zero-extend, so andi, ori and
    // xori print hex while the others print signed decimal; lui has already returned above.
    static const char* const immediates[16] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                               "addi",  "addiu", "slti",  "sltiu", "andi",  "ori",   "xori",  nullptr};
    if (op < 16 && immediates[op]) {
        const bool zeroExtended = op >= mips::Andi;
        return std::string(immediates[op]) + " " + r(rt) + ", " + r(rs) + ", " +
            (zeroExtended ? hex(zimm) : std::to_string(simm));
    }
    // Loads and stores are indexed by opcode, with 47 entries written and the remainder null; they
    // print as rt, offset(rs).
    static const char* const memory[64] = {
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "lb",    "lh",    "lwl",   "lw",
        "lbu",   "lhu",   "lwr",   nullptr, "sb",    "sh",    "swl",   "sw",    nullptr, nullptr, "swr"};
    if (memory[op]) return std::string(memory[op]) + " " + r(rt) + ", " + std::to_string(simm) + "(" + r(rs) + ")";
    // Coprocessor words print their number and the low 26 bits in hex.
    if (op >= mips::Cop0 && op <= mips::Cop3) return "cop" + std::to_string(op - mips::Cop0) + " " + hex(word & 0x03FFFFFF);
    return ".word " + hex(word);
}

std::string listing(uint32_t base, const std::vector<uint32_t>& words) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        const uint32_t address = base + static_cast<uint32_t>(i) * 4;
        char prefix[32];
        // Address and word as eight hex digits each, with the address rising by four per word from
        // base.
        std::snprintf(prefix, sizeof prefix, "0x%08X  %08X  ", address, words[i]);
        text += prefix + disassemble(address, words[i]) + "\n";
    }
    return text;
}

}  // namespace verdax::ioplift::test
