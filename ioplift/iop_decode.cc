/*
 * Translates 32-bit MIPS R3000A instruction words into C++ statement text for generated code that
 * works on the names R, hi, lo, ram, f, pl, plr and plv and on the macros IOPN_COMMIT, IOPN_DONE
 * and EXIT. decodePlain picks the SPECIAL, immediate, load or store decoder by opcode and returns
 * nullopt for anything they do not cover. decodeBranch handles jumps and branches instead,
 * describing them as a BranchInfo rather than as text. The shared builders reg, write, load and
 * hex keep register 0 reading as zero and never written. A snippet that completes runs IOPN_COMMIT
 * with the general register it wrote, or 0u when it wrote none; faults leave through EXIT before
 * that.
 */
#include "ioplift/iop_decode.h"

#include <cstdio>

#include "ioplift/mips_opcodes.h"

namespace verdax::ioplift::detail {

namespace {

// The fields of an instruction word, each already shifted down and masked, so the two immediate
// views only reinterpret the low 16 bits.
struct Fields {
    uint32_t opcode, rs, rt, rd, sa, funct, immediate;
    // Sign-extends the 16-bit immediate to a full word: immediate 0x8000 gives 0xFFFF8000, while
    // signedImmediate gives -32768 for the same bits.
    uint32_t simm() const { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(immediate))); }
    int32_t signedImmediate() const { return static_cast<int16_t>(immediate); }
};

// Splits a word by the MIPS layout: 0x2408FFFF gives opcode 9, rs 0, rt 8 and immediate 0xFFFF.
Fields fields(uint32_t word) {
    return {word >> 26,        (word >> 21) & 31u, (word >> 16) & 31u, (word >> 11) & 31u,
            (word >> 6) & 31u, word & 63u,         word & 0xFFFFu};
}

// The SPECIAL functions that are one register-register expression.
struct BinaryOperation {
    uint32_t funct;
    const char* op;
};
// Matched by funct before the switch in decodeSpecial, so a funct listed here never reaches that
// switch.
constexpr BinaryOperation kBinaryOperations[] = {
    {mips::Addu, " + "}, {mips::Subu, " - "}, {mips::And, " & "}, {mips::Or, " | "}, {mips::Xor, " ^ "},
};

// The immediate logic operations, which zero-extend their immediate.
struct LogicImmediate {
    uint32_t opcode;
    const char* op;
};
// Their text uses the raw immediate, so 0xFFFF stays 0x0000FFFF and is not sign-extended.
constexpr LogicImmediate kLogicImmediates[] = {{mips::Andi, " & "}, {mips::Ori, " | "}, {mips::Xori, " ^ "}};

// Emits a signed add or subtract done in 64 bits; a result outside the int32_t range (0x7FFFFFFF +
// 1 = 2147483648) takes EXIT before any register is written. With destination 0 the range check
// still runs, but write leaves only the commit.
std::string overflowing(const std::string& s, const std::string& rest, uint32_t d) {
    return "{ const int64_t r_ = static_cast<int64_t>(static_cast<int32_t>(" + s + ")) " + rest +
        "; if (r_ > INT32_MAX || r_ < INT32_MIN) EXIT; " + write(d, "static_cast<uint32_t>(static_cast<int32_t>(r_))") +
        " }";
}

// Returns nullopt for any funct not handled here, JR and JALR among them, which decodeBranch
// handles.
std::optional<PlainInstruction> decodeSpecial(const Fields& w) {
    const std::string S = reg(w.rs), T = reg(w.rt);
    const std::string sa = std::to_string(w.sa);
    for (const BinaryOperation& operation : kBinaryOperations)
        if (operation.funct == w.funct) return PlainInstruction{write(w.rd, S + operation.op + T)};
    switch (w.funct) {
    case mips::Sll: return PlainInstruction{write(w.rd, T + " << " + sa + "u")};
    case mips::Srl: return PlainInstruction{write(w.rd, T + " >> " + sa + "u")};
    // The cast to int32_t makes the shift copy the sign bit, which the SRL form does not.
    case mips::Sra:
        return PlainInstruction{write(w.rd, "static_cast<uint32_t>(static_cast<int32_t>(" + T + ") >> " + sa + ")")};
    // The variable forms use only the low five bits of rs, so a shift count of 33 shifts by 1 and
    // the C++ shift never exceeds 31.
    case mips::Sllv: return PlainInstruction{write(w.rd, T + " << (" + S + " & 31u)")};
    case mips::Srlv: return PlainInstruction{write(w.rd, T + " >> (" + S + " & 31u)")};
    case mips::Srav:
        return PlainInstruction{
            write(w.rd, "static_cast<uint32_t>(static_cast<int32_t>(" + T + ") >> (" + S + " & 31u))")};
    case mips::Mfhi: return PlainInstruction{write(w.rd, "hi")};
    case mips::Mthi: return PlainInstruction{"hi = " + S + "; IOPN_COMMIT(0u);"};
    case mips::Mflo: return PlainInstruction{write(w.rd, "lo")};
    case mips::Mtlo: return PlainInstruction{"lo = " + S + "; IOPN_COMMIT(0u);"};
    // Multiplies in 64 bits and splits the product into lo (low word) and hi (high word); no
    // general register changes, hence commit 0u.
    case mips::Mult:
        return PlainInstruction{"{ const int64_t m_ = static_cast<int64_t>(static_cast<int32_t>(" + S +
                                ")) * static_cast<int64_t>(static_cast<int32_t>(" + T +
                                ")); lo = static_cast<uint32_t>(m_); hi = static_cast<uint32_t>(static_cast<uint64_t>"
                                "(m_) >> 32u); } IOPN_COMMIT(0u);"};
    case mips::Multu:
        return PlainInstruction{"{ const uint64_t m_ = static_cast<uint64_t>(" + S + ") * " + T +
                                "; lo = static_cast<uint32_t>(m_); hi = static_cast<uint32_t>(m_ >> 32u); } "
                                "IOPN_COMMIT(0u);"};
    // The zero divisor and the INT32_MIN / -1 cases get fixed results instead of a C++ division,
    // which is undefined for both. For example, -7 / 0 gives lo 1 and hi 0xFFFFFFF9, and 7 / 0
    // gives lo 0xFFFFFFFF and hi 7.
    case mips::Div:
        return PlainInstruction{
            "{ const int32_t x_ = static_cast<int32_t>(" + S + "), y_ = static_cast<int32_t>(" + T +
            "); if (y_ == 0) { lo = x_ >= 0 ? 0xFFFFFFFFu : 1u; hi = static_cast<uint32_t>(x_); } else if (x_ == "
            "INT32_MIN && y_ == -1) { lo = static_cast<uint32_t>(x_); hi = 0u; } else { lo = static_cast<uint32_t>"
            "(x_ / y_); hi = static_cast<uint32_t>(x_ % y_); } } IOPN_COMMIT(0u);"};
    // Unsigned division by zero sets lo to all ones and hi to the dividend.
    case mips::Divu:
        return PlainInstruction{"{ const uint32_t x_ = " + S + ", y_ = " + T +
                                "; if (y_ == 0u) { lo = 0xFFFFFFFFu; hi = x_; } else { lo = x_ / y_; hi = x_ % y_; } "
                                "} IOPN_COMMIT(0u);"};
    // ADD and SUB go through overflowing and may take EXIT; ADDU and SUBU come from the table and
    // wrap silently.
    case mips::Add: return PlainInstruction{overflowing(S, "+ static_cast<int64_t>(static_cast<int32_t>(" + T + "))", w.rd)};
    case mips::Sub: return PlainInstruction{overflowing(S, "- static_cast<int64_t>(static_cast<int32_t>(" + T + "))", w.rd)};
    case mips::Nor: return PlainInstruction{write(w.rd, "~(" + S + " | " + T + ")")};
    case mips::Slt:
        return PlainInstruction{
            write(w.rd, "(static_cast<int32_t>(" + S + ") < static_cast<int32_t>(" + T + ") ? 1u : 0u)")};
    case mips::Sltu: return PlainInstruction{write(w.rd, "(" + S + " < " + T + " ? 1u : 0u)")};
    default: return std::nullopt;
    }
}

// Pieces shared by the loads and stores.
std::string addressText(const Fields& w) { return "const uint32_t a_ = " + reg(w.rs) + " + " + hex(w.simm()) + ";"; }
// Masking to 29 bits makes segment-mirrored addresses such as 0x80001000 and 0xA0001000 reach
// physical 0x00001000.
const std::string kPhysical = "const uint32_t p_ = a_ & 0x1FFFFFFFu;";
// Checked before any store to RAM, so a full undo log ends the block with memory still untouched.
const std::string kUndoFull = "if (f.undo && f.undoCount == f.undoCapacity) EXIT;";
const std::string kAlignedPhysical = "const uint32_t p_ = (a_ & ~3u) & 0x1FFFFFFFu;";
// Used only by the unaligned word forms, which have no hardware path and exit when the word would
// run past RAM.
const std::string kRamWord = "if (p_ > IOPN_RAM - 4u) EXIT;";

// An access starting after IOPN_RAM minus the size goes to f.hwRead with the unmasked address
// instead of RAM; with no handler it exits. The trailing n in f.executed + n names a value in the
// generated code, not this function's size string.
std::string hardwareRead(uint32_t size, const std::string& body) {
    const std::string n = std::to_string(size);
    return "if (p_ > IOPN_RAM - " + n + "u) { if (!f.hwRead) EXIT; const uint32_t h_ = f.hwRead(f.host, a_, " + n +
        "u, f.executed + n); " + body + " IOPN_DONE }";
}

// Emits the same split for writes; the hardware path commits and finishes with IOPN_DONE, so the
// RAM store after it is skipped.
std::string hardwareWrite(uint32_t size, const std::string& value) {
    const std::string n = std::to_string(size);
    return "if (p_ > IOPN_RAM - " + n + "u) { if (!f.hwWrite) EXIT; f.hwWrite(f.host, a_, " + n + "u, " + value +
        ", f.executed + n); IOPN_COMMIT(0u); IOPN_DONE }";
}

// Builds the cast chain for a narrow read: for narrow int8_t, byte 0x80 becomes 0xFFFFFF80 when
// sign is true and 0x00000080 through uint8_t when it is false.
std::string extend(const char* narrow, bool sign, const std::string& x) {
    if (sign) return std::string("static_cast<uint32_t>(static_cast<int32_t>(static_cast<") + narrow + ">(" + x + ")))";
    return std::string("static_cast<uint32_t>(static_cast<u") + narrow + ">(" + x + "))";
}

// LH and LW take EXIT on a misaligned address before the physical address or any memory is
// touched; LB has no alignment test.
std::optional<PlainInstruction> decodeLoad(const Fields& w) {
    const std::string A = addressText(w);
    switch (w.opcode) {
    case mips::Lb:
    case mips::Lbu: {
        const bool sign = w.opcode == mips::Lb;
        return PlainInstruction{"{ " + A + " " + kPhysical + " " +
                                hardwareRead(1, load(w.rt, extend("int8_t", sign, "h_"))) + " " +
                                load(w.rt, extend("int8_t", sign, "ram[p_]")) + " }"};
    }
    case mips::Lh:
    case mips::Lhu: {
        const bool sign = w.opcode == mips::Lh;
        return PlainInstruction{"{ " + A + " if (a_ & 1u) EXIT; " + kPhysical + " " +
                                hardwareRead(2, load(w.rt, extend("int16_t", sign, "h_"))) +
                                " uint16_t v_; std::memcpy(&v_, ram + p_, 2); " +
                                load(w.rt, extend("int16_t", sign, "v_")) + " }"};
    }
    case mips::Lw:
        return PlainInstruction{"{ " + A + " if (a_ & 3u) EXIT; " + kPhysical + " " +
                                hardwareRead(4, load(w.rt, "h_")) + " uint32_t v_; std::memcpy(&v_, ram + p_, 4); " +
                                load(w.rt, "v_") + " }"};
    case mips::Lwl:
    case mips::Lwr: {
        const std::string merge = w.opcode == mips::Lwl ? "(o_ & kLwlMask[a_ & 3u]) | (m_ << kLwlShift[a_ & 3u])"
                                                 : "(o_ & kLwrMask[a_ & 3u]) | (m_ >> kLwrShift[a_ & 3u])";
        // The R3000A merges into a load still in flight to the same register, so an LWL/LWR pair works
        // back to back.
        const std::string t = std::to_string(w.rt);
        // Reads the aligned word that holds a_, then merges it into either the register or the
        // in-flight load value, using tables indexed by the low two address bits.
        return PlainInstruction{"{ " + A + " " + kAlignedPhysical + " " + kRamWord +
                                " uint32_t m_; std::memcpy(&m_, ram + p_, 4); const uint32_t o_ = (pl && plr == " + t +
                                "u) ? plv : " + reg(w.rt) + "; " + load(w.rt, merge) + " }"};
    }
    default: return std::nullopt;
    }
}

// Only these store forms set the second PlainInstruction field to true; each one checks alignment
// and the hardware range before the undo-log check and iopnStore.
std::optional<PlainInstruction> decodeStore(const Fields& w) {
    const std::string A = addressText(w), T = reg(w.rt);
    switch (w.opcode) {
    case mips::Sb:
        return PlainInstruction{"{ " + A + " " + kPhysical + " " + hardwareWrite(1, "(" + T + " & 0xFFu)") + " " +
                                    kUndoFull + " const uint8_t v_ = static_cast<uint8_t>(" + T +
                                    "); iopnStore(f, p_, &v_, 1u); } IOPN_COMMIT(0u);",
                                true};
    case mips::Sh:
        return PlainInstruction{"{ " + A + " if (a_ & 1u) EXIT; " + kPhysical + " " +
                                    hardwareWrite(2, "(" + T + " & 0xFFFFu)") + " " + kUndoFull +
                                    " const uint16_t v_ = static_cast<uint16_t>(" + T +
                                    "); iopnStore(f, p_, &v_, 2u); } IOPN_COMMIT(0u);",
                                true};
    case mips::Sw:
        return PlainInstruction{"{ " + A + " if (a_ & 3u) EXIT; " + kPhysical + " " + hardwareWrite(4, T) + " " +
                                    kUndoFull + " const uint32_t v_ = " + T +
                                    "; iopnStore(f, p_, &v_, 4u); } IOPN_COMMIT(0u);",
                                true};
    // Reads the old aligned word and lets iopnSwl or iopnSwr merge in the bytes of rt selected by
    // the low address bits, then stores the whole word.
    case mips::Swl:
    case mips::Swr:
        return PlainInstruction{"{ " + A + " " + kAlignedPhysical + " " + kRamWord + " " + kUndoFull +
                                    " uint32_t o_; std::memcpy(&o_, ram + p_, 4); const uint32_t v_ = " +
                                    (w.opcode == mips::Swl ? "iopnSwl(o_, " : "iopnSwr(o_, ") + T +
                                    ", a_ & 3u); iopnStore(f, p_, &v_, 4u); } IOPN_COMMIT(0u);",
                                true};
    default: return std::nullopt;
    }
}

}  // namespace

// Yields eight upper-case hex digits with a u suffix, such as 0x0000002Au, which fits the 16-byte
// buffer.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08Xu", value);
    return text;
}

// Register 0 is emitted as the literal 0u, so reads of it never touch R.
std::string reg(uint32_t r) { return r == 0 ? "0u" : "R[" + std::to_string(r) + "]"; }

// With destination 0 the expression text is dropped and only IOPN_COMMIT(0u) remains, so R[0] is
// never assigned.
std::string write(uint32_t d, const std::string& expression) {
    if (d == 0) return "IOPN_COMMIT(0u);";
    const std::string n = std::to_string(d);
    return "R[" + n + "] = " + expression + "; IOPN_COMMIT(" + n + "u);";
}

// Stores the loaded value as a load in flight in pl, plr and plv instead of writing R[t]; these
// are set after the instruction's IOPN_COMMIT(0u). A load into register 0 leaves only the commit.
std::string load(uint32_t t, const std::string& expression) {
    if (t == 0) return "IOPN_COMMIT(0u);";
    return "{ const uint32_t lv_ = " + expression + "; IOPN_COMMIT(0u); pl = true; plr = " + std::to_string(t) +
        "u; plv = lv_; }";
}

// Returns nullopt for every opcode above BGTZ and for any SPECIAL or REGIMM form that is not a
// jump or branch.
std::optional<BranchInfo> decodeBranch(uint32_t address, uint32_t word) {
    const Fields w = fields(word);
    if (w.opcode > mips::Bgtz) return std::nullopt;
    BranchInfo info;
    const std::string S = reg(w.rs), T = reg(w.rt);
    switch (w.opcode) {
    case mips::Special:
        if (w.funct != mips::Jr && w.funct != mips::Jalr) return std::nullopt;
        info.targetRegister = w.rs;
        // JALR with rd 0 writes nothing, as any instruction with destination 0 does: it is a JR.
        if (w.funct == mips::Jalr) info.linkRegister = w.rd;
        return info;
    // Only the low four bits of rt choose the comparison; rt 0x10 and 0x11 pass the link test
    // below and also write register 31.
    case mips::RegImm:
        if ((w.rt & 0xFu) == mips::Bltz)
            info.condition = "static_cast<int32_t>(" + S + ") < 0";
        else if ((w.rt & 0xFu) == mips::Bgez)
            info.condition = "static_cast<int32_t>(" + S + ") >= 0";
        else
            return std::nullopt;
        if ((w.rt >> 1) == (mips::Bltzal >> 1)) info.linkRegister = 31;
        break;
    case mips::J:
    case mips::Jal:
        info.direct = true;
        // Keeps the top four bits of the delay-slot address and puts the 26-bit index, times 4,
        // under them: at 0x80001000 with index 0x0000400 the target is 0x80001000.
        info.target = ((address + 4u) & 0xF0000000u) | ((word << 2) & 0x0FFFFFFFu);
        if (w.opcode == mips::Jal) info.linkRegister = 31;
        return info;
    case mips::Beq: info.condition = S + " == " + T; break;
    case mips::Bne: info.condition = S + " != " + T; break;
    case mips::Blez: info.condition = "static_cast<int32_t>(" + S + ") <= 0"; break;
    case mips::Bgtz: info.condition = "static_cast<int32_t>(" + S + ") > 0"; break;
    }
    info.conditional = true;
    info.direct = true;
    // Offsets count from the delay slot: an immediate of 0xFFFF at 0x1000 gives 0x1004 - 4 =
    // 0x1000, a branch to itself.
    info.target = address + 4u + (w.simm() << 2);
    return info;
}

// Branch and jump opcodes fall through all three decoders here and yield nullopt.
std::optional<PlainInstruction> decodePlain(uint32_t word) {
    const Fields w = fields(word);
    const std::string S = reg(w.rs);
    if (w.opcode == mips::Special) return decodeSpecial(w);
    for (const LogicImmediate& operation : kLogicImmediates)
        if (operation.opcode == w.opcode) return PlainInstruction{write(w.rt, S + operation.op + hex(w.immediate))};
    switch (w.opcode) {
    case mips::Addi: return PlainInstruction{overflowing(S, "+ " + std::to_string(w.signedImmediate()), w.rt)};
    case mips::Addiu: return PlainInstruction{write(w.rt, S + " + " + hex(w.simm()))};
    case mips::Slti:
        return PlainInstruction{
            write(w.rt, "(static_cast<int32_t>(" + S + ") < " + std::to_string(w.signedImmediate()) + " ? 1u : 0u)")};
    // The immediate is sign-extended and then compared unsigned, so 0xFFFF compares against
    // 0xFFFFFFFF and is true for every rs except all ones.
    case mips::Sltiu: return PlainInstruction{write(w.rt, "(" + S + " < " + hex(w.simm()) + " ? 1u : 0u)")};
    case mips::Lui: return PlainInstruction{write(w.rt, hex(w.immediate << 16))};
    default: break;
    }
    // Loads are tried before stores; an opcode that neither decoder accepts ends as nullopt.
    if (auto loaded = decodeLoad(w)) return loaded;
    return decodeStore(w);
}

}  // namespace verdax::ioplift::detail
