#pragma once

#include <cstdint>

// The MIPS I (R3000) encodings the IOP code uses, by name: the primary opcode (bits 31..26), the function of
// a SPECIAL instruction (bits 5..0) and the rt selector of a REGIMM branch (bits 20..16).
namespace verdax::ioplift::mips {

enum Opcode : uint32_t {
    Special = 0, RegImm = 1, J = 2, Jal = 3, Beq = 4, Bne = 5, Blez = 6, Bgtz = 7,
    Addi = 8, Addiu = 9, Slti = 10, Sltiu = 11, Andi = 12, Ori = 13, Xori = 14, Lui = 15,
    Cop0 = 16, Cop3 = 19,
    Lb = 32, Lh = 33, Lwl = 34, Lw = 35, Lbu = 36, Lhu = 37, Lwr = 38,
    Sb = 40, Sh = 41, Swl = 42, Sw = 43, Swr = 46,
};

enum Funct : uint32_t {
    Sll = 0, Srl = 2, Sra = 3, Sllv = 4, Srlv = 6, Srav = 7, Jr = 8, Jalr = 9, Syscall = 12, Break = 13,
    Mfhi = 16, Mthi = 17, Mflo = 18, Mtlo = 19, Mult = 24, Multu = 25, Div = 26, Divu = 27,
    Add = 32, Addu = 33, Sub = 34, Subu = 35, And = 36, Or = 37, Xor = 38, Nor = 39, Slt = 42, Sltu = 43,
};

// REGIMM: the low bit of rt picks BGEZ over BLTZ; rt 16 and 17 are the linking forms.
enum RegImm : uint32_t { Bltz = 0, Bgez = 1, Bltzal = 16, Bgezal = 17 };

}  // namespace verdax::ioplift::mips
