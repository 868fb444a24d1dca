#pragma once

#include <cstdint>
#include <vector>

// Hand-written programs whose translations the behaviour tests run: the cases where the translated code's
// meaning is defined by the runtime contract (load delay, hardware access, import stubs, journal, code writes,
// budget and delay-slot exits) rather than by what an emulator does. generate_corpus compiles them in.
namespace verdax::ioplift::fixed {

namespace mips {
constexpr uint32_t r(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0)
{
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
constexpr uint32_t i(uint32_t opcode, uint32_t rs, uint32_t rt, int32_t immediate)
{
    return (opcode << 26) | (rs << 21) | (rt << 16) | (static_cast<uint32_t>(immediate) & 0xFFFFu);
}
constexpr uint32_t nop = 0;
constexpr uint32_t addu(uint32_t d, uint32_t s, uint32_t t) { return r(33, s, t, d); }
constexpr uint32_t addiu(uint32_t t, uint32_t s, int32_t imm) { return i(9, s, t, imm); }
constexpr uint32_t lw(uint32_t t, int32_t offset, uint32_t base) { return i(35, base, t, offset); }
constexpr uint32_t lb(uint32_t t, int32_t offset, uint32_t base) { return i(32, base, t, offset); }
constexpr uint32_t lwl(uint32_t t, int32_t offset, uint32_t base) { return i(34, base, t, offset); }
constexpr uint32_t sw(uint32_t t, int32_t offset, uint32_t base) { return i(43, base, t, offset); }
constexpr uint32_t sb(uint32_t t, int32_t offset, uint32_t base) { return i(40, base, t, offset); }
constexpr uint32_t beq(uint32_t s, uint32_t t, int32_t words) { return i(4, s, t, words); }
constexpr uint32_t bne(uint32_t s, uint32_t t, int32_t words) { return i(5, s, t, words); }
constexpr uint32_t jr(uint32_t s) { return r(8, s, 0, 0); }
constexpr uint32_t jalr(uint32_t d, uint32_t s) { return r(9, s, 0, d); }
constexpr uint32_t bltzal(uint32_t s, int32_t words) { return i(1, s, 16, words); }
constexpr uint32_t bgezal(uint32_t s, int32_t words) { return i(1, s, 17, words); }
constexpr uint32_t syscall = 12;
constexpr uint32_t mfc0(uint32_t t, uint32_t d) { return (16u << 26) | (t << 16) | (d << 11); }
}  // namespace mips

struct FixedProgram {
    const char* name;
    uint32_t base;
    std::vector<uint32_t> words;
};

// Registers on entry are set by each test; r4 points at data, r5 at a hardware register by convention.
inline std::vector<FixedProgram> fixedPrograms()
{
    using namespace mips;
    return {
        {"load_use", 0x10000, {lw(2, 0, 4), addu(3, 2, 0), addu(6, 2, 0)}},
        {"load_overwritten", 0x10000, {lw(2, 0, 4), addiu(2, 0, 5), nop}},
        {"load_twice", 0x10000, {lw(2, 0, 4), lw(2, 4, 4), addu(3, 2, 0), nop}},
        {"load_in_delay_slot", 0x10000, {beq(0, 0, 2), lw(2, 0, 4), nop, addu(3, 2, 0), addu(6, 2, 0)}},
        {"load_last", 0x10000, {lw(2, 0, 4)}},
        {"load_then_branch", 0x10000, {lw(2, 0, 4), bne(2, 0, 2), nop, addiu(3, 0, 1), nop}},
        {"hardware_load", 0x10000, {addiu(3, 0, 7), lw(2, 0, 5), addiu(6, 0, 1)}},
        {"hardware_load_zero", 0x10000, {lb(0, 0, 5), nop}},
        {"hardware_store", 0x10000, {sw(2, 0, 5), addiu(6, 0, 1)}},
        {"hardware_store_delay_slot", 0x10000, {beq(0, 0, 3), sb(2, 0, 5), addiu(6, 0, 1), nop, addiu(7, 0, 1)}},
        {"hardware_unaligned", 0x10000, {lwl(2, 0, 5), nop}},
        {"import_stub", 0x10000, {jr(31), addiu(0, 0, 3), nop}},
        {"stores", 0x10000, {sw(2, 0, 4), sb(3, 5, 4), addiu(6, 0, 1)}},
        {"code_store", 0x10000, {sw(2, 0, 4), addiu(6, 0, 1), nop}},
        {"code_store_delay_slot", 0x10000, {beq(0, 0, 3), sw(2, 0, 4), addiu(6, 0, 1), nop, addiu(7, 0, 1)}},
        {"branch_needs_two", 0x10000, {addiu(6, 0, 1), beq(0, 0, 2), addiu(7, 0, 1), nop, nop}},
        {"delay_slot_syscall", 0x10000, {beq(0, 0, 2), syscall, nop, nop}},
        {"delay_slot_branch", 0x10000, {beq(0, 0, 2), beq(0, 0, 2), nop, nop, nop}},
        {"branch_last", 0x10000, {addiu(6, 0, 1), beq(0, 0, 4)}},
        {"coprocessor", 0x10000, {addiu(6, 0, 1), mfc0(2, 12), nop}},
        {"jalr_rd_zero", 0x10000, {jalr(0, 4), nop, addiu(6, 0, 1), nop}},
        // Linking jumps and branches whose link register is also their operand, or register 0 (the assembler
        // refuses some of these forms). Each jumps over the addiu into r6 when it goes to its target, which is
        // the last word.
        {"jalr_rd_zero_target", 0x10000, {jalr(0, 5), nop, addiu(6, 0, 1), nop, addiu(7, 0, 1)}},
        {"jalr_rd_zero_load", 0x10000, {lw(31, 0, 4), jalr(0, 5), nop, addiu(6, 0, 1), nop, addiu(7, 0, 1)}},
        {"jalr_rd_rs", 0x10000, {jalr(5, 5), nop, addiu(6, 0, 1), nop, addiu(7, 0, 1)}},
        {"jalr_ra_ra", 0x10000, {jalr(31, 31), nop, addiu(6, 0, 1), nop, addiu(7, 0, 1)}},
        {"bltzal_ra", 0x10000, {bltzal(31, 3), nop, addiu(6, 0, 1), nop, addiu(7, 0, 1)}},
        {"bgezal_ra", 0x10000, {bgezal(31, 3), nop, addiu(6, 0, 1), nop, addiu(7, 0, 1)}},
        // In kseg0 the link value itself is negative.
        {"bltzal_ra_kseg0", 0x80010000, {bltzal(31, 3), nop, addiu(6, 0, 1), nop, addiu(7, 0, 1)}},
        {"bgezal_ra_kseg0", 0x80010000, {bgezal(31, 3), nop, addiu(6, 0, 1), nop, addiu(7, 0, 1)}},
        {"register_jump", 0x10000, {jr(4), addiu(6, 0, 1), addiu(7, 0, 1), addiu(8, 0, 1), nop}},
        {"not_a_stub", 0x10000, {jr(31), addiu(6, 0, 3), nop, nop}},
        {"empty", 0x10000, {}},
    };
}

}  // namespace verdax::ioplift::fixed
