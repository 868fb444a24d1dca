// The exact text of every supported VU operation, and the statements of one instruction pair.
#include "vu1lift/emit.h"

#include <cmath>
#include <cstring>

#include "vu1lift/segment.h"
#include "vu1lift/text.h"

namespace verdax::vu1lift {

namespace {

// Matched as prefixes by writesNoVf, so the lane, q and i forms such as MULAx and ADDAi match as
// well.
const char* const kNoVfPrefixes[] = {"ADDA", "SUBA", "MULA", "MADDA", "MSUBA", "OPMULA", "OPMSUB", "CLIP", "NOP"};

// rfind starting at position 0 can only find the prefix at the very start.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The returned index pairs with the dest bit 8 >> index, so x is 0 and w is 3. Any other character
// gives -1, which callers use to reject the name.
int laneIndex(char c) {
    switch (c) {
    case 'x': return 0;
    case 'y': return 1;
    case 'z': return 2;
    case 'w': return 3;
    }
    return -1;
}

std::string vf(uint32_t reg) { return F("vf[%u]", reg); }
std::string vi(uint32_t reg) { return F("vi[%u]", reg); }

// VF0 is the constant (0, 0, 0, 1): an operation that names it as destination is evaluated for its flag
// result but does not overwrite it.
std::string assignVf(uint32_t reg, const std::string& expression, uint32_t dest) {
    // Only a store to VF0 with at least one lane is discarded. With no lanes, blendWrap already
    // returns an empty statement.
    if (reg == 0 && blendMask(dest) != 0) return "(void)(" + expression + ");";
    return blendWrap(vf(reg), expression, dest);
}

struct FmacForm {
    // The rest field picks the second operand: ft itself, a broadcast lane of ft, Q or I.
    const char* name;  // template name of fmac
    bool accumulator;  // writes acc instead of vf[fd]
    std::string rest;  // what follows the stem: "", lane, "q", "i"
};

// Splits an FMAC mnemonic into stem, accumulator marker and form; false for other operations.
bool fmacForm(const std::string& mnemonic, FmacForm& form) {
    static const std::pair<const char*, const char*> stems[] = {
        {"ADD", "Add"}, {"SUB", "Sub"}, {"MUL", "Mul"}, {"MADD", "MAdd"}, {"MSUB", "MSub"}};
    // The stems share no prefix, so a name matches at most one of them. For example, MADDAx
    // matches stem MADD with rest Ax, which gives accumulator true and rest x.
    for (const auto& [stem, name] : stems) {
        if (!startsWith(mnemonic, stem)) continue;
        std::string rest = mnemonic.substr(std::strlen(stem));
        bool accumulator = false;
        if (!rest.empty() && rest[0] == 'A') {
            accumulator = true;
            rest.erase(0, 1);
        }
        // Any other remainder makes the function return false, and upperExpression then tries the
        // named min/max, outer-product and conversion forms.
        if (rest.empty() || rest == "q" || rest == "i" || (rest.size() == 1 && laneIndex(rest[0]) >= 0)) {
            form = {name, accumulator, rest};
            return true;
        }
    }
    return false;
}

// Also reports the destination text through target: vf[fd] by default, acc for accumulator forms,
// and vf[ft] for conversions and ABS. The FMAC operands need normalising only in the lanes of
// dest, and a broadcast operand only in its one lane. For example, MULx with dest 0xE, fs 2 and ft
// 3 reads ft through nv(3, 8).
std::string upperExpression(const Upper& u, std::string& target) {
    const std::string& m = u.mnemonic;
    target = vf(u.fd);
    FmacForm form;
    if (fmacForm(m, form)) {
        if (form.accumulator) target = "acc";
        const std::string head = F("fmac<%s, %u>(", form.name, u.dest) + nv(u.fs, u.dest);
        if (form.rest.empty()) return head + ", " + nv(u.ft, u.dest) + ", acc, fl)";
        if (form.rest == "q") return head + ", splat(c.st.q), acc, fl)";
        if (form.rest == "i") return head + ", splat(i_reg), acc, fl)";
        const int lane = laneIndex(form.rest[0]);
        return head + F(", bc<%d>(", lane) + nv(u.ft, 8u >> lane) + "), acc, fl)";
    }
    // Both sources are permuted to (y, z, x, w) for fs and (z, x, y, w) for ft, so the lane
    // products are the cross-product terms used by OPMULA and OPMSUB.
    const std::string a = "_mm_shuffle_ps(" + nv(u.fs, 15) + ", " + nv(u.fs, 15) + ", _MM_SHUFFLE(3, 0, 2, 1))";
    const std::string b = "_mm_shuffle_ps(" + nv(u.ft, 15) + ", " + nv(u.ft, 15) + ", _MM_SHUFFLE(3, 1, 0, 2))";
    // The min/max forms read their registers without nv.
    if (m == "MAX") return F("vuMinMaxV(vf[%u], vf[%u], true)", u.fs, u.ft);
    if (m == "OPMULA") {
        target = "acc";
        return F("fmac<Mul, %u>(", u.dest) + a + ", " + b + ", acc, fl)";
    }
    if (m == "OPMSUB") return F("fmac<MSub, %u>(", u.dest) + a + ", " + b + ", acc, fl)";
    if (m == "MAXi") return F("vuMinMaxV(vf[%u], splat(i_reg), true)", u.fs);
    if (m.size() == 4 && startsWith(m, "MAX") && laneIndex(m[3]) >= 0)
        return F("vuMinMaxV(vf[%u], bc<%d>(vf[%u]), true)", u.fs, laneIndex(m[3]), u.ft);
    if (m == "MINI") return F("vuMinMaxV(vf[%u], vf[%u], false)", u.fs, u.ft);
    if (m == "MINIi") return F("vuMinMaxV(vf[%u], splat(i_reg), false)", u.fs);
    if (m.size() == 5 && startsWith(m, "MINI") && laneIndex(m[4]) >= 0)
        return F("vuMinMaxV(vf[%u], bc<%d>(vf[%u]), false)", u.fs, laneIndex(m[4]), u.ft);
    // The remaining forms write vf[ft]. Any name not listed below ends in fail.
    target = vf(u.ft);
    if (m == "FTOI0") return "vuFtoiV(" + nv(u.fs, u.dest) + ", 1.0f)";
    if (m == "FTOI4") return "vuFtoiV(" + nv(u.fs, u.dest) + ", 16.0f)";
    if (m == "ITOF0") return F("vuItofV(vf[%u], 1.0f)", u.fs);
    if (m == "ITOF4") return F("vuItofV(vf[%u], 16.0f)", u.fs);
    if (m == "ABS") return F("vabs(vf[%u])", u.fs);
    fail("Unknown upper op: " + m);
}

// Returns the first lane in x-to-w order. For example, dest 0x6 (y and z) gives 1; dest 0 gives 3.
int firstLane(uint32_t dest) {
    for (int lane = 0; lane < 4; ++lane)
        if (dest & (8u >> lane)) return lane;
    return 3;
}

std::string increment(uint32_t reg, char sign) {
    // The guard leaves vi[0] unchanged.
    return F("if (%u != 0) vi[%u] = vl::i16(vi[%u] %c 1);", reg, reg, reg, sign);
}

std::string spaced(const std::string& a, const std::string& b) {
    // Drops an empty half, so a load whose destination was cleared leaves only its address step.
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + " " + b;
}

}  // namespace

bool writesNoVf(const std::string& mnemonic) {
    for (const char* prefix : kNoVfPrefixes)
        if (startsWith(mnemonic, prefix)) return true;
    return false;
}

uint32_t blendMask(uint32_t dest) {
    // Reverses the bit order of dest into a blend mask with lane 0 in bit 0. For example, dest 0xA
    // (x and z) gives 0x5.
    return ((dest & 8) ? 1u : 0u) | ((dest & 4) ? 2u : 0u) | ((dest & 2) ? 4u : 0u) | ((dest & 1) ? 8u : 0u);
}

// No lanes gives an empty statement, all four give a plain assignment, and any other set blends
// the new lanes into the target's old value.
std::string blendWrap(const std::string& target, const std::string& expression, uint32_t dest) {
    const uint32_t b = blendMask(dest);
    if (b == 0) return "";
    if (b == 15) return target + " = " + expression + ";";
    return target + F(" = blend<0x%x>(", b) + target + ", " + expression + ");";
}

// Each memory helper picks the VU0 or VU1 accessor by the current mode.
std::string memLq(const std::string& address) { return (vu0Mode() ? "vl::lq0(mem, " : "vl::lq(mem, ") + address + ")"; }

std::string memSq(uint32_t mask, const std::string& address, const std::string& value) {
    if (vu0Mode()) return F("vl::sq0<0x%x>(c, mem, ", mask) + address + ", " + value + ");";
    return F("vl::sq<0x%x, false>(c, mem, ", mask) + address + ", " + value + ", 0u);";
}

std::string memIlw(const std::string& address, int lane) {
    return (vu0Mode() ? "vl::ilw0(mem, " : "vl::ilw(mem, ") + address + F(", %d)", lane);
}

std::string memIsw(uint32_t mask, const std::string& address, const std::string& value) {
    if (vu0Mode()) return F("vl::isw0<0x%x>(c, mem, ", mask) + address + ", " + value + ");";
    return F("vl::isw<0x%x, false>(c, mem, ", mask) + address + ", " + value + ", 0u);";
}

std::string translateUpper(const Upper& upper) {
    if (upper.mnemonic == "NOP") return "";
    // Only the low six bits of the clip judgement are passed to clipAt.
    if (upper.mnemonic == "CLIP")
        return F("vl::LiftAccess::clipAt(c, cyc, vl::clipFlags(vf[%u], bc<3>(vf[%u])) & 0x3F);", upper.fs, upper.ft);
    std::string target;
    const std::string expression = upperExpression(upper, target);
    if (target == "acc") return blendWrap(target, expression, upper.dest);
    // The target has the form "vf[N]". stoul reads the digits after "vf[" and stops at "]", so
    // "vf[12]" gives 12.
    return assignVf(static_cast<uint32_t>(std::stoul(target.substr(3))), expression, upper.dest);
}

void requireCanonicalVi(uint32_t word, uint32_t pc) {
    if (lowerOpcode(word) == op::FSAND) return;  // its text keeps the low four bits of the field
    const Usage usage = lowerUsage(word);
    // Fails when the usage masks name any VI register bit above 15. FSAND is exempt because its
    // text uses only it & 15.
    if ((usage.viReads | usage.viWrites) & ~0xFFFFu) fail(F("noncanonical VI operand at pc %04x: lo=%08x", pc, word));
}

std::string translateLower(const Lower& l, uint32_t w, uint32_t pc) {
    requireCanonicalVi(w, pc);
    const uint32_t it = l.ft, is = l.fs, id = l.fd, dest = l.dest, m = blendMask(dest);
    // imm11 is the low 11 bits, sign-extended. imm15 puts bits 21 to 24 above the low 11: field
    // 0x2 with low bits 0x005 gives 0x1005. imm12 takes only bit 21 as its top bit, and imm24 is
    // the low 24 bits.
    const int32_t imm11 = static_cast<int32_t>(w << 21) >> 21;
    const uint32_t imm15 = (((w >> 21) & 0xF) << 11) | (w & 0x7FF);
    const uint32_t imm12 = (((w >> 21) & 1) << 11) | (w & 0x7FF);
    const uint32_t imm24 = w & 0xFFFFFF;
    const int lane = firstLane(dest);
    const auto offset = [&](uint32_t reg) { return F("vi[%u] + (%d)", reg, imm11); };
    // Returns std::string only so that it can appear in a return statement; it always ends in
    // fail.
    const auto unknown = [&]() -> std::string { fail(F("Unknown lower op at pc %04x: lo=%08x", pc, w)); };

    if (l.kind == LowerKind::IntegerAlu) {
        if (l.mnemonic == "IADD") return F("if (%u != 0) vi[%u] = vl::i16(vi[%u] + vi[%u]);", id, id, is, it);
        if (l.mnemonic == "ISUB") return F("if (%u != 0) vi[%u] = vl::i16(vi[%u] - vi[%u]);", id, id, is, it);
        if (l.mnemonic == "IAND") return F("if (%u != 0) vi[%u] = vi[%u] & vi[%u];", id, id, is, it);
        if (l.mnemonic == "IOR") return F("if (%u != 0) vi[%u] = vi[%u] | vi[%u];", id, id, is, it);
        // The remaining ALU form is IADDI, which uses the 5-bit immediate sign-extended by
        // decodeLower.
        return F("if (%u != 0) vi[%u] = vl::i16(vi[%u] + (%d));", it, it, is, l.imm);
    }
    if (l.kind == LowerKind::Primary) {
        switch (l.opcode) {
        case op::LQ: return assignVf(it, memLq(offset(is)), dest);
        // The register roles are swapped relative to LQ: the data is vf[is] and the base address
        // is vi[it].
        case op::SQ: return memSq(m, offset(it), vf(is));
        case op::ILW: return F("if (%u != 0) vi[%u] = ", it, it) + memIlw(offset(is), lane) + ";";
        case op::ISW: return memIsw(m, offset(is), vi(it));
        case op::IADDIU:
        case op::ISUBIU:
            // The 15-bit immediate is unsigned, unlike the 11-bit offset used by loads and stores.
            return F("if (%u != 0) vi[%u] = vl::i16(vi[%u] %c (%u));", it, it, is, l.opcode == op::IADDIU ? '+' : '-',
                     imm15);
        case op::FCSET: return F("vl::LiftAccess::fcsetAt(c, cyc, 0x%06xu);", imm24);
        // FCAND sets vi[1] when any masked clip bit is set. FCOR sets it when the clip flags ORed
        // with the immediate fill all 24 bits.
        case op::FCAND: return F("vi[1] = ((c.st.clip & 0x%06xu) != 0) ? 1 : 0;", imm24);
        case op::FCOR: return F("vi[1] = ((c.st.clip | 0x%06xu) == 0xFFFFFFu) ? 1 : 0;", imm24);
        case op::FSAND:
            // The pending flags are synced before the status register is read, and the destination
            // is it & 15.
            return F(
                "vl::LiftAccess::flagsSync(c, fq, cyc); if (%u != 0) vi[%u] = "
                "static_cast<int32_t>((c.st.status & 0xFFFu) & 0x%03xu);",
                it & 15, it & 15, imm12);
        case op::FMAND:
            return F(
                "vl::LiftAccess::flagsSync(c, fq, cyc); if (%u != 0) vi[%u] = "
                "vl::i16(static_cast<int32_t>(c.st.mac & (vi[%u] & 0xFFFF)));",
                it, it, is);
        case op::FCGET: return F("if (%u != 0) vi[%u] = static_cast<int32_t>(c.st.clip & 0x0FFFu);", it & 15, it & 15);
        }
        return unknown();
    }
    switch (l.specialOp) {
    case 0x30: return assignVf(it, vf(is), dest);
    case 0x31: return assignVf(it, F("vl::mr32(vf[%u])", is), dest);
    // The load and store forms differ only in when the address register steps. 0x34 and 0x35 use
    // the old address and then increment. 0x36 and 0x37 decrement first and use the new address.
    case 0x34: return spaced(assignVf(it, memLq(vi(is)), dest), increment(is, '+'));
    case 0x35: return memSq(m, vi(it), vf(is)) + " " + increment(it, '+');
    case 0x36: return spaced(increment(is, '-'), assignVf(it, memLq(vi(is)), dest));
    case 0x37: return increment(it, '-') + " " + memSq(m, vi(it), vf(is));
    case 0x38:
        // Divides lane fsf of vf[is] by lane ftf of vf[it] and queues the quotient and the di
        // result for Q.
        return F(
            "{ uint32_t di = 0; const float qv = vl::div(vl::lane<%u>(vf[%u]), vl::lane<%u>(vf[%u]), di); "
            "vl::LiftAccess::queueQAt(c, cyc, qv, 7u, di); }",
            l.fsf, is, l.ftf, it);
    case 0x3B: return "";
    // Sign-extends the low 16 bits of lane fsf into vi[it].
    case 0x3C:
        return F("if (%u != 0) vi[%u] = static_cast<int32_t>(static_cast<int16_t>(vl::bits<%u>(vf[%u]) & 0xFFFF));", it,
                 it, l.fsf, is);
    case 0x3D:
        // Broadcasts vi[is], sign-extended from 16 bits, as a raw bit pattern into the lanes named
        // by dest.
        return assignVf(
            it, F("_mm_castsi128_ps(_mm_set1_epi32(static_cast<int32_t>(static_cast<int16_t>(vi[%u] & 0xFFFF))))", is),
            dest);
    case 0x3E: return F("if (%u != 0) vi[%u] = ", it, it) + memIlw(vi(is), lane) + ";";
    case 0x3F: return memIsw(m, vi(is), vi(it));
    // These four operations fail in VU0 mode before any text is produced.
    case 0x68: vu1Only("XTOP", pc); return F("if (%u != 0) vi[%u] = static_cast<int32_t>(c.st.top & 0x3FFu);", it, it);
    case 0x69:
        vu1Only("XITOP", pc);
        return F("if (%u != 0) vi[%u] = static_cast<int32_t>(c.st.itop & 0x3FFu);", it, it);
    case 0x6C: vu1Only("XGKICK", pc); return F("vl::LiftAccess::xgkickAt(c, cyc, vi[%u] & 0x3FF);", is);
    case 0x7B: vu1Only("WAITP", pc); return "";
    }
    return unknown();
}

std::string iRegisterStatement(uint32_t word) {
    float value;
    std::memcpy(&value, &word, sizeof value);
    // NaN is detected as an exponent of all ones with a nonzero mantissa; infinity is still
    // printed through %g.
    const bool nan = (word & 0x7F800000u) == 0x7F800000u && (word & 0x007FFFFFu) != 0;
    return F("i_reg = vl::normf(f32(0x%08xu)); // ", word) + (nan ? std::string("nan") : F("%g", value));
}

std::string Segment::upperStatement(const Upper& upper, uint32_t pc) const {
    // The Guard resets the map to null on every exit, including a throw from fail, so nv never
    // sees one pc's map while another pair is being translated.
    struct Guard {
        ~Guard() { setNormalisationMap(nullptr); }
    } guard;
    const auto map = normalisation.find(pc);
    setNormalisationMap(map != normalisation.end() ? &map->second : nullptr);
    return translateUpper(upper);
}

std::string Segment::flagLine(uint32_t pc) const {
    // With no flag reader in the segment, the pending result is folded into locals. A pc whose
    // push is unobservable ORs its bits into stk. Otherwise the flags are pushed, with stk merged
    // in and cleared only when the segment has skipped pushes.
    if (!readsFlags)
        return "    if (fl.pending) { fl.pending = false; lastMac = fl.mac; lastCur = fl.cur; "
               "sticky6 |= fl.cur | fl.extra; anyFmac = true; }";
    if (unobservablePushes.count(pc)) return "    if (fl.pending) { fl.pending = false; stk |= fl.cur | fl.extra; }";
    if (!unobservablePushes.empty())
        return "    if (fl.pending) { fl.pending = false; vl::LiftAccess::flagsPush(c, fq, cyc, fl.mac, fl.cur, "
               "fl.extra | stk); stk = 0; }";
    return "    if (fl.pending) { fl.pending = false; vl::LiftAccess::flagsPush(c, fq, cyc, fl.mac, fl.cur, fl.extra); "
           "}";
}

namespace {
// The VF register the upper operation writes, as its usage (and so the pair's timing) records it.
uint32_t upperVfWrite(const Upper& upper) {
    const uint32_t word = upper.dest << 21 | upper.ft << 16 | upper.fs << 11 | upper.fd << 6 | upper.funct;
    return upperUsage(word).vfWriteReg;
}
}  // namespace

void Segment::emitPair(const Upper& upper, const Lower& lower, uint32_t lowerWord, bool iBit, uint32_t pc,
                       std::vector<std::string>& out) const {
    const std::string upperText = upperStatement(upper, pc);
    // Both halves writing one VF register: the upper result is the one that stays, as in the pair's timing;
    // the lower operation keeps its other effects (the address step of LQI and LQD).
    Lower kept = lower;
    if (!iBit) {
        const uint32_t lowerVf = lowerUsage(lowerWord).vfWriteReg;
        // Clearing dest makes assignVf emit nothing while the increment text stays. For example,
        // an LQI into the upper's register leaves only the vi step.
        if (lowerVf && lowerVf == upperVfWrite(upper)) kept.dest = 0;
    }
    std::string lowerText = iBit ? iRegisterStatement(lowerWord) : translateLower(kept, lowerWord, pc);

    // Becomes the register written by the upper operation: fd for normal forms, ft for conversions
    // and ABS. It stays 0 when no VF register is written or dest is empty.
    uint32_t written = 0;
    if (!writesNoVf(upper.mnemonic) && upper.dest) {
        if (!upper.special)
            written = upper.fd;
        else if (startsWith(upper.mnemonic, "ITOF") || startsWith(upper.mnemonic, "FTOI") ||
                 startsWith(upper.mnemonic, "ABS"))
            written = upper.ft;
    }
    bool conflict = false;
    // The upper statement is emitted first, so a lower operation that reads the written register
    // would see the new value. The cases below list which fields each lower form reads.
    if (written && !iBit) {
        if (lower.kind == LowerKind::Primary && lower.opcode == op::SQ)
            conflict = lower.fs == written;
        else if (lower.kind == LowerKind::SpecialLower) {
            const uint32_t s = lower.specialOp;
            if (in<uint32_t>(s, {0x30, 0x31, 0x35, 0x37, 0x3C}))
                conflict = lower.fs == written;
            else if (s == 0x38 || s == 0x3A)
                conflict = lower.fs == written || lower.ft == written;
            else if (s == 0x39)
                conflict = lower.ft == written;
        }
    }
    const std::string name = vf(written);
    // Each vf[N] in the lower text is replaced by a copy taken before the upper write. The search
    // resumes 9 characters on, which is the length of "shadow_vf".
    if (conflict && lowerText.find(name) != std::string::npos) {
        out.push_back(F("    shadow_vf = vf[%u];", written));
        for (std::size_t at = lowerText.find(name); at != std::string::npos; at = lowerText.find(name, at + 9))
            lowerText.replace(at, name.size(), "shadow_vf");
    }
    // Output order: shadow copy, upper statement, a flag line only for fmac text, then the lower
    // statement.
    if (!upperText.empty()) out.push_back("    " + upperText);
    if (upperText.find("fmac<") != std::string::npos) out.push_back(flagLine(pc));
    if (!lowerText.empty()) out.push_back("    " + lowerText);
}

}  // namespace verdax::vu1lift
