// Field layout of a pair: the upper word (bits 31..27 I, E, M, D, T; dest 24..21, ft 20..16, fs 15..11, fd 10..6,
// function 5..0, with 0x3C in the low bits marking the special forms whose operation is bits 10..6 and 1..0) and
// the lower word (a 7-bit opcode in 31..25, or 0x40 and then the same special form as the upper word, or an
// integer operation in 5..0), as the VU micro-mode instruction descriptions give them.
#include "vu_interpreter.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>

namespace verdax::game {

namespace {

uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

float floatOf(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// The VU's number range: no denormals (they read as a signed zero), no infinities or NaNs (the largest
// exponent is a number of the largest magnitude); results beyond it clamp to it.
float inRange(float value) {
    const uint32_t bits = bitsOf(value);
    const uint32_t exponent = bits >> 23 & 0xFF;
    if (exponent == 0) return floatOf(bits & 0x80000000u);
    if (exponent == 0xFF) return floatOf((bits & 0x80000000u) | 0x7F7FFFFFu);
    return value;
}

bool laneOn(uint32_t dest, int lane) { return dest & (8u >> lane); }

// MAX and MINI order their operands as sign-magnitude integers, so -0 lies below +0.
uint32_t orderKey(float value) {
    const uint32_t bits = bitsOf(value);
    return bits & 0x80000000u ? ~bits : bits | 0x80000000u;
}

int32_t toFixed(float value, int fractionBits) {
    const double scaled = std::ldexp(static_cast<double>(value), fractionBits);
    if (scaled >= 2147483647.0) return 2147483647;
    if (scaled <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(scaled);  // towards zero
}

int32_t signed16(uint32_t value) { return static_cast<int16_t>(value & 0xFFFFu); }

int32_t signedField(uint32_t value, int bits) {
    const uint32_t sign = 1u << (bits - 1);
    value &= (1u << bits) - 1;
    return static_cast<int32_t>(value ^ sign) - static_cast<int32_t>(sign);
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

enum class Arith { Add, Sub, MulAdd, MulSub, Mul, Max, Min };

// The register lanes a pair reads and writes, with the latency of each result, as the instruction descriptions
// give them: what decides when the pair can issue and when its results can be read.
struct PairUse {
    int reads[24];
    int readCount = 0;
    struct Write {
        int slot, latency;
    } writes[24];
    int writeCount = 0;
    int upperVf = 0;           // the vector register the upper instruction writes (0: none)
    bool divUnit = false;      // DIV or WAITQ: waits for a division still on its way
    bool oldToBranch = false;  // its integer result reaches a branch in the next pair one pair late

    void read(int slot) {
        for (int n = 0; n < readCount; ++n)
            if (reads[n] == slot) return;
        reads[readCount++] = slot;
    }
    void write(int slot, int latency) { writes[writeCount++] = {slot, latency}; }
    // Vector register 0 and integer register 0 are constants: never waited for, never written.
    void readVf(uint32_t reg, uint32_t lanes) {
        if (reg == 0) return;
        for (int l = 0; l < 4; ++l)
            if (laneOn(lanes, l)) read(static_cast<int>(4 * reg) + l);
    }
    void readVi(uint32_t reg) {
        if (reg >= 1 && reg < 16) read(128 + static_cast<int>(reg));
    }
    void readAcc(uint32_t lanes) {
        for (int l = 0; l < 4; ++l)
            if (laneOn(lanes, l)) read(144 + l);
    }
    void writeVf(uint32_t reg, uint32_t lanes, int latency) {
        if (reg == 0 || lanes == 0) return;
        for (int l = 0; l < 4; ++l)
            if (laneOn(lanes, l)) write(static_cast<int>(4 * reg) + l, latency);
    }
    void writeVi(uint32_t reg, int latency) {
        if (reg >= 1 && reg < 16) write(128 + static_cast<int>(reg), latency);
    }
    void writeAcc(uint32_t lanes) {
        for (int l = 0; l < 4; ++l)
            if (laneOn(lanes, l)) write(144 + l, 1);
    }

    void upper(uint32_t word) {
        const uint32_t dest = word >> 21 & 15, ft = word >> 16 & 31, fs = word >> 11 & 31, fd = word >> 6 & 31;
        if ((word & 0x3C) != 0x3C) {
            const uint32_t f = word & 63;
            if (dest) {
                readVf(fs, dest);
                if (fd && f < 0x30) {
                    writeVf(fd, dest, 4);
                    upperVf = static_cast<int>(fd);
                }
            }
            if (f < 0x1C) readVf(ft, 8u >> (f & 3));
            if (f >= 0x28) readVf(ft, f == 0x2E ? 14 : dest);
            if ((f >= 0x08 && f <= 0x0F) || f == 0x21 || f == 0x23 || f == 0x25 || f == 0x27 || f == 0x29 ||
                f == 0x2D || f == 0x2E)
                readAcc(dest);
            return;
        }
        const uint32_t op = (word >> 6 & 31) << 2 | (word & 3);
        if ((op >= 0x10 && op <= 0x17) || op == 0x1D) {  // ITOF, FTOI, ABS: fs into ft
            readVf(fs, dest);
            if (ft && dest) {
                writeVf(ft, dest, 4);
                upperVf = static_cast<int>(ft);
            }
            return;
        }
        if (op == 0x1F) {  // CLIP
            readVf(fs, 14);
            readVf(ft, 1);
            return;
        }
        if (op > 0x2E || op == 0x2B) return;  // NOP
        // The accumulator forms.
        if (dest) readVf(fs, dest);
        if (op < 0x10 || (op >= 0x18 && op < 0x1C)) readVf(ft, 8u >> (op & 3));
        if (op >= 0x28) readVf(ft, op == 0x2E ? 14 : dest);
        if ((op >= 0x08 && op <= 0x0F) || op == 0x21 || op == 0x23 || op == 0x25 || op == 0x27 || op == 0x29 ||
            op == 0x2D)
            readAcc(dest);
        writeAcc(dest);
    }

    // A vector write of the lower instruction is dropped when the upper one writes the same register.
    void lowerVf(uint32_t reg, uint32_t lanes, int latency) {
        if (static_cast<int>(reg) != upperVf) writeVf(reg, lanes, latency);
    }

    void lower(uint32_t word) {
        if (word == 0x8000033Cu || word == 0) return;
        const uint32_t dest = word >> 21 & 15, ft = word >> 16 & 31, fs = word >> 11 & 31, fd = word >> 6 & 31;
        const uint32_t opcode = word >> 25;
        if (opcode == 0x40) {
            if ((word & 0x3C) != 0x3C) {
                oldToBranch = true;
                readVi(fs);
                if ((word & 63) == 0x32) {
                    writeVi(ft, 1);
                } else {
                    readVi(ft);
                    writeVi(fd, 1);
                }
                return;
            }
            const uint32_t op = (word >> 6 & 31) << 2 | (word & 3);
            const uint32_t fsf = 8u >> (word >> 21 & 3), ftf = 8u >> (word >> 23 & 3);
            switch (op) {
            case 0x30:  // MOVE
                readVf(fs, dest);
                lowerVf(ft, dest, 4);
                return;
            case 0x31:  // MR32
                readVf(fs, 15);
                lowerVf(ft, dest, 4);
                return;
            case 0x34:  // LQI
            case 0x36:  // LQD
                oldToBranch = true;
                readVi(fs);
                lowerVf(ft, dest, 4);
                writeVi(fs, 1);
                return;
            case 0x35:  // SQI
            case 0x37:  // SQD
                oldToBranch = true;
                readVf(fs, dest);
                readVi(ft);
                writeVi(ft, 1);
                return;
            case 0x38:  // DIV
                readVf(fs, fsf);
                readVf(ft, ftf);
                divUnit = true;
                return;
            case 0x3B: divUnit = true; return;  // WAITQ
            case 0x3C:                          // MTIR
                oldToBranch = true;
                readVf(fs, fsf);
                writeVi(ft, 1);
                return;
            case 0x3D:  // MFIR
                readVi(fs);
                lowerVf(ft, dest, 4);
                return;
            case 0x68: writeVi(ft, 1); return;  // XTOP
            case 0x6C: readVi(fs); return;      // XGKICK
            }
            return;
        }
        switch (opcode) {
        case 0x00:  // LQ
            readVi(fs);
            lowerVf(ft, dest, 4);
            return;
        case 0x01:  // SQ
            readVf(fs, dest);
            readVi(ft);
            return;
        case 0x04:  // ILW
            readVi(fs);
            writeVi(ft, 4);
            return;
        case 0x05:  // ISW
            readVi(fs);
            readVi(ft);
            return;
        case 0x08:  // IADDIU
        case 0x09:  // ISUBIU
            oldToBranch = true;
            readVi(fs);
            writeVi(ft, 1);
            return;
        case 0x10:                               // FCEQ
        case 0x12:                               // FCAND
        case 0x13: writeVi(1, 1); return;        // FCOR
        case 0x1C:                               // FCGET
        case 0x21: writeVi(ft & 15, 1); return;  // BAL
        case 0x24: readVi(fs & 15); return;      // JR
        case 0x25:                               // JALR
            readVi(fs);
            writeVi(ft, 1);
            return;
        case 0x28:  // IBEQ
        case 0x29:  // IBNE
            readVi(fs);
            readVi(ft);
            return;
        case 0x2C:
        case 0x2D:
        case 0x2E:
        case 0x2F: readVi(fs); return;  // IBLTZ IBGTZ IBLEZ IBGEZ
        }
    }
};

struct Interpreter {
    VuMachine& m;
    uint8_t* data;
    uint32_t qwordMask;  // data memory in quadwords, minus one
    // The vector register the pair's upper instruction writes (-1: none). When the lower instruction names the
    // same register, the upper instruction's result takes priority and the lower one's write is dropped.
    int upperTarget = -1;
    uint64_t issue = 0;  // the cycle the current pair issues at

    bool lowerMayWrite(uint32_t ft) const { return ft != 0 && static_cast<int>(ft) != upperTarget; }

    float* qword(uint32_t address) { return reinterpret_cast<float*>(data + 16 * (address & qwordMask)); }

    void loadVector(uint32_t dest, uint32_t ft, uint32_t address) {
        float v[4];
        std::memcpy(v, qword(address), 16);
        if (!lowerMayWrite(ft)) return;
        for (int l = 0; l < 4; ++l)
            if (laneOn(dest, l)) m.vf[ft][l] = v[l];
    }
    void storeVector(uint32_t dest, const float v[4], uint32_t address) {
        float* at = qword(address);
        for (int l = 0; l < 4; ++l)
            if (laneOn(dest, l)) std::memcpy(at + l, &v[l], 4);
    }
    void setVi(uint32_t reg, int32_t value) {
        if (reg != 0 && reg < 16) m.vi[reg] = static_cast<uint16_t>(value);
    }
    int32_t vi(uint32_t reg) const { return signed16(m.vi[reg & 15]); }
    // What a branch reads: an integer result of the pair just before it has not reached the branch yet.
    int32_t branchVi(uint32_t reg) const {
        reg &= 15;
        if (reg == 0) return 0;
        return m.branchOld && m.branchReg == reg ? signed16(m.branchValue) : vi(reg);
    }

    // One FMAC lane, and its flag bits: zero 1, sign 2, underflow 4, overflow 8. The VU has no denormals and no
    // infinities: a result too small for its range becomes a signed zero and raises underflow (with zero), one too
    // large becomes the largest number of its sign and raises overflow. MAX and MINI compare without raising any.
    static float arith(Arith op, float a, float b, float acc, uint32_t* flags = nullptr) {
        a = inRange(a);
        b = inRange(b);
        acc = inRange(acc);
        float raw = 0;
        double exact = 0;  // the result before any rounding, to tell a result too small from a zero one
        switch (op) {
        case Arith::Add: raw = a + b, exact = static_cast<double>(a) + b; break;
        case Arith::Sub: raw = a - b, exact = static_cast<double>(a) - b; break;
        case Arith::Mul: raw = a * b, exact = static_cast<double>(a) * b; break;
        case Arith::MulAdd: {
            const float product = a * b;  // rounded before the sum, as the FMAC does
            raw = acc + product, exact = acc + static_cast<double>(a) * b;
            break;
        }
        case Arith::MulSub: {
            const float product = a * b;
            raw = acc - product, exact = acc - static_cast<double>(a) * b;
            break;
        }
        case Arith::Max: return orderKey(a) >= orderKey(b) ? a : b;
        case Arith::Min: return orderKey(a) <= orderKey(b) ? a : b;
        }
        const float value = inRange(raw);
        if (flags) {
            const bool zero = value == 0.0f;
            *flags = (zero ? 1u : 0u) | (bitsOf(value) >> 31 << 1) |
                (zero && exact != 0.0 && std::fabs(exact) < FLT_MIN ? 4u : 0u) | (std::isinf(raw) ? 8u : 0u);
        }
        return value;
    }

    // The upper word's result, written after the lower word has read its operands.
    struct Pending {
        float value[4] = {};
        uint32_t dest = 0;
        int reg = -1;  // -1: none, 32: the accumulator
        bool flags = false;  // an FMAC operation that sets the MAC and status flags
        uint32_t mac = 0;
    };

    // The MAC flag of an FMAC operation: zero, sign, underflow and overflow nibbles, lane x in the top bit of each;
    // the lanes outside dest read clear.
    static void laneFlags(Pending& out, int lane, uint32_t bits) {
        if (!laneOn(out.dest, lane)) return;
        for (int f = 0; f < 4; ++f)
            if (bits & 1u << f) out.mac |= (8u >> lane) << 4 * f;
    }

    bool upper(uint32_t word, Pending& out, std::string& error) {
        const uint32_t dest = word >> 21 & 15, ft = word >> 16 & 31, fs = word >> 11 & 31, fd = word >> 6 & 31;
        const float* s = m.vf[fs];
        const float* t = m.vf[ft];
        float b[4];
        auto broadcast = [&](float value) {
            for (float& x : b) x = value;
        };
        auto fmac = [&](Arith op, int reg) {
            out.reg = reg;
            out.dest = dest;
            out.flags = op != Arith::Max && op != Arith::Min;
            for (int l = 0; l < 4; ++l) {
                uint32_t bits = 0;
                out.value[l] = arith(op, s[l], b[l], m.acc[l], &bits);
                if (out.flags) laneFlags(out, l, bits);
            }
        };
        auto outerProduct = [&](Arith op, int reg) {  // OPMULA, OPMSUB: fs.yzx * ft.zxy on x, y, z
            const float sr[4] = {s[1], s[2], s[0], 0}, tr[4] = {t[2], t[0], t[1], 0};
            out.reg = reg;
            out.dest = dest & 14;
            out.flags = true;
            for (int l = 0; l < 4; ++l) {
                uint32_t bits = 0;
                out.value[l] = arith(op, sr[l], tr[l], m.acc[l], &bits);
                laneFlags(out, l, bits);
            }
        };
        if ((word & 0x3C) != 0x3C) {
            const uint32_t f = word & 63;
            static const Arith bcOps[7] = {Arith::Add, Arith::Sub, Arith::MulAdd, Arith::MulSub,
                                           Arith::Max, Arith::Min, Arith::Mul};
            if (f < 28) {  // broadcast forms: ADD SUB MADD MSUB MAX MINI MUL, lane in the low two bits
                broadcast(t[f & 3]);
                fmac(bcOps[f >> 2], static_cast<int>(fd));
                return true;
            }
            switch (f) {
            case 28: broadcast(m.q); fmac(Arith::Mul, fd); return true;
            case 29: broadcast(m.i); fmac(Arith::Max, fd); return true;
            case 30: broadcast(m.i); fmac(Arith::Mul, fd); return true;
            case 31: broadcast(m.i); fmac(Arith::Min, fd); return true;
            case 32: broadcast(m.q); fmac(Arith::Add, fd); return true;
            case 33: broadcast(m.q); fmac(Arith::MulAdd, fd); return true;
            case 34: broadcast(m.i); fmac(Arith::Add, fd); return true;
            case 35: broadcast(m.i); fmac(Arith::MulAdd, fd); return true;
            case 36: broadcast(m.q); fmac(Arith::Sub, fd); return true;
            case 37: broadcast(m.q); fmac(Arith::MulSub, fd); return true;
            case 38: broadcast(m.i); fmac(Arith::Sub, fd); return true;
            case 39: broadcast(m.i); fmac(Arith::MulSub, fd); return true;
            case 40: std::memcpy(b, t, 16); fmac(Arith::Add, fd); return true;
            case 41: std::memcpy(b, t, 16); fmac(Arith::MulAdd, fd); return true;
            case 42: std::memcpy(b, t, 16); fmac(Arith::Mul, fd); return true;
            case 43: std::memcpy(b, t, 16); fmac(Arith::Max, fd); return true;
            case 44: std::memcpy(b, t, 16); fmac(Arith::Sub, fd); return true;
            case 45: std::memcpy(b, t, 16); fmac(Arith::MulSub, fd); return true;
            case 46: outerProduct(Arith::MulSub, static_cast<int>(fd)); return true;  // OPMSUB
            case 47: std::memcpy(b, t, 16); fmac(Arith::Min, fd); return true;
            }
            error = "unknown upper operation " + hex(word);
            return false;
        }
        const uint32_t op = (word >> 6 & 31) << 2 | (word & 3);
        static const Arith accOps[4] = {Arith::Add, Arith::Sub, Arith::MulAdd, Arith::MulSub};
        if (op < 16) {  // ADDA SUBA MADDA MSUBA with a broadcast lane
            broadcast(t[op & 3]);
            fmac(accOps[op >> 2], 32);
            return true;
        }
        if (op < 24) {  // ITOF 0 4 12 15, FTOI 0 4 12 15: fs into ft
            static const int kFraction[4] = {0, 4, 12, 15};
            out.reg = static_cast<int>(ft);
            out.dest = dest;
            for (int l = 0; l < 4; ++l) {
                if (op < 20) {
                    const int32_t whole = static_cast<int32_t>(bitsOf(s[l]));
                    out.value[l] = static_cast<float>(std::ldexp(static_cast<double>(whole), -kFraction[op & 3]));
                } else {
                    out.value[l] = floatOf(static_cast<uint32_t>(toFixed(inRange(s[l]), kFraction[op & 3])));
                }
            }
            return true;
        }
        if (op < 28) {  // MULA with a broadcast lane
            broadcast(t[op & 3]);
            fmac(Arith::Mul, 32);
            return true;
        }
        switch (op) {
        case 28: broadcast(m.q); fmac(Arith::Mul, 32); return true;
        case 29:  // ABS
            out.reg = static_cast<int>(ft);
            out.dest = dest;
            for (int l = 0; l < 4; ++l) out.value[l] = std::fabs(inRange(s[l]));
            return true;
        case 30: broadcast(m.i); fmac(Arith::Mul, 32); return true;
        case 31: {  // CLIP: fs.xyz against +|ft.w| and -|ft.w|
            const float limit = std::fabs(inRange(t[3]));
            uint32_t judgement = 0;
            for (int l = 0; l < 3; ++l) {
                const float v = inRange(s[l]);
                if (v > limit) judgement |= 1u << (2 * l);
                if (v < -limit) judgement |= 2u << (2 * l);
            }
            m.clip = (m.clip << 6 | judgement) & 0xFFFFFFu;
            return true;
        }
        case 32: broadcast(m.q); fmac(Arith::Add, 32); return true;
        case 33: broadcast(m.q); fmac(Arith::MulAdd, 32); return true;
        case 34: broadcast(m.i); fmac(Arith::Add, 32); return true;
        case 35: broadcast(m.i); fmac(Arith::MulAdd, 32); return true;
        case 36: broadcast(m.q); fmac(Arith::Sub, 32); return true;
        case 37: broadcast(m.q); fmac(Arith::MulSub, 32); return true;
        case 38: broadcast(m.i); fmac(Arith::Sub, 32); return true;
        case 39: broadcast(m.i); fmac(Arith::MulSub, 32); return true;
        case 40: std::memcpy(b, t, 16); fmac(Arith::Add, 32); return true;
        case 41: std::memcpy(b, t, 16); fmac(Arith::MulAdd, 32); return true;
        case 42: std::memcpy(b, t, 16); fmac(Arith::Mul, 32); return true;
        case 44: std::memcpy(b, t, 16); fmac(Arith::Sub, 32); return true;
        case 45: std::memcpy(b, t, 16); fmac(Arith::MulSub, 32); return true;
        case 46: outerProduct(Arith::Mul, 32); return true;  // OPMULA
        case 47: return true;  // NOP
        }
        error = "unknown upper operation " + hex(word);
        return false;
    }

    // An FMAC operation sets the MAC flag and the status flag's zero, sign, underflow and overflow bits (each the
    // OR over the lanes), and their sticky copies six bits up. Its flags reach the flag registers with its result,
    // a few cycles on; as no demo program reads them, they are set at once, which leaves the same flags at the end.
    void apply(const Pending& p) {
        if (p.flags) {
            uint32_t now = 0;
            for (int f = 0; f < 4; ++f)
                if (p.mac >> 4 * f & 15) now |= 1u << f;
            m.mac = p.mac;
            m.status = (m.status & ~15u) | now | now << 6;
        }
        if (p.reg < 0) return;
        float* to = p.reg == 32 ? m.acc : m.vf[p.reg];
        if (p.reg == 0) return;
        for (int l = 0; l < 4; ++l)
            if (laneOn(p.dest, l)) to[l] = p.value[l];
    }

    // The lower word; a taken branch sets `target`.
    bool lower(uint32_t word, uint32_t pc, bool& branch, uint32_t& target, std::string& error) {
        const uint32_t dest = word >> 21 & 15, ft = word >> 16 & 31, fs = word >> 11 & 31;
        const uint32_t it = ft & 15, is = fs & 15;
        const int32_t imm11 = signedField(word, 11);
        const uint32_t opcode = word >> 25;
        auto jump = [&](bool taken, uint32_t to) {
            branch = taken;
            target = to;
            return true;
        };
        const uint32_t relative = pc + 8 + static_cast<uint32_t>(imm11 * 8);
        if (opcode == 0x40) {
            if ((word & 0x3C) != 0x3C) {
                const uint32_t id = word >> 6 & 15;
                switch (word & 63) {
                case 0x30: setVi(id, vi(is) + vi(it)); return true;
                case 0x31: setVi(id, vi(is) - vi(it)); return true;
                case 0x32: setVi(it, vi(is) + signedField(word >> 6, 5)); return true;
                case 0x34: setVi(id, vi(is) & vi(it)); return true;
                case 0x35: setVi(id, vi(is) | vi(it)); return true;
                }
                error = "unknown lower operation " + hex(word);
                return false;
            }
            const uint32_t op = (word >> 6 & 31) << 2 | (word & 3);
            const int fsf = word >> 21 & 3, ftf = word >> 23 & 3;
            switch (op) {
            case 0x30:  // MOVE
            case 0x31: {  // MR32
                float v[4];
                std::memcpy(v, m.vf[fs], 16);
                if (op == 0x31) {
                    const float x = v[0];
                    v[0] = v[1], v[1] = v[2], v[2] = v[3], v[3] = x;
                }
                if (lowerMayWrite(ft))
                    for (int l = 0; l < 4; ++l)
                        if (laneOn(dest, l)) m.vf[ft][l] = v[l];
                return true;
            }
            case 0x34: {  // LQI
                const int32_t address = vi(is);
                loadVector(dest, ft, static_cast<uint32_t>(address));
                setVi(is, address + 1);
                return true;
            }
            case 0x35: {  // SQI: fs into the address in it
                const int32_t address = vi(it);
                storeVector(dest, m.vf[fs], static_cast<uint32_t>(address));
                setVi(it, address + 1);
                return true;
            }
            case 0x36: {  // LQD
                const int32_t address = vi(is) - 1;
                setVi(is, address);
                loadVector(dest, ft, static_cast<uint32_t>(address));
                return true;
            }
            case 0x37: {  // SQD
                const int32_t address = vi(it) - 1;
                setVi(it, address);
                storeVector(dest, m.vf[fs], static_cast<uint32_t>(address));
                return true;
            }
            case 0x38: {  // DIV: Q = fs.fsf / ft.ftf
                const float a = inRange(m.vf[fs][fsf]), b = inRange(m.vf[ft][ftf]);
                m.qFlags = 0;
                if (b == 0.0f) {
                    m.qNext = ((bitsOf(a) ^ bitsOf(b)) & 0x80000000u) ? -FLT_MAX : FLT_MAX;
                    m.qFlags = a == 0.0f ? kStatusInvalid : kStatusDivide;
                } else {
                    m.qNext = inRange(a / b);
                }
                m.qComing = true;
                m.qAt = issue + 7;
                return true;
            }
            case 0x3B: return true;  // WAITQ: the pair issued once the division had arrived
            case 0x3C:               // MTIR
                setVi(it, static_cast<int32_t>(bitsOf(m.vf[fs][fsf])));
                return true;
            case 0x3D:  // MFIR: ft.dest = vi(is), sign-extended
                if (lowerMayWrite(ft))
                    for (int l = 0; l < 4; ++l)
                        if (laneOn(dest, l)) m.vf[ft][l] = floatOf(static_cast<uint32_t>(vi(is)));
                return true;
            case 0x68: setVi(it, static_cast<int32_t>(m.top & 0x3FFu)); return true;  // XTOP
            case 0x6C:                                                                 // XGKICK
                ++m.kicks;
                m.lastKick = m.vi[is];
                return true;
            case 0x7B: return true;  // WAITP
            }
            error = "unknown lower operation " + hex(word);
            return false;
        }
        switch (opcode) {
        case 0x00: loadVector(dest, ft, static_cast<uint32_t>(vi(fs) + imm11)); return true;            // LQ
        case 0x01: storeVector(dest, m.vf[fs], static_cast<uint32_t>(vi(ft) + imm11)); return true;     // SQ
        case 0x04: {                                                                                     // ILW
            const float* at = qword(static_cast<uint32_t>(vi(fs) + imm11));
            for (int l = 0; l < 4; ++l)
                if (laneOn(dest, l)) {
                    setVi(it, signed16(bitsOf(at[l])));
                    break;
                }
            return true;
        }
        case 0x05: {  // ISW
            const uint32_t value = m.vi[it];
            float* at = qword(static_cast<uint32_t>(vi(fs) + imm11));
            for (int l = 0; l < 4; ++l)
                if (laneOn(dest, l)) at[l] = floatOf(value);
            return true;
        }
        case 0x08:
        case 0x09: {  // IADDIU, ISUBIU: a 15-bit immediate split over bits 24..21 and 10..0
            const int32_t imm15 = static_cast<int32_t>((word >> 21 & 15) << 11 | (word & 0x7FF));
            setVi(it, opcode == 0x08 ? vi(is) + imm15 : vi(is) - imm15);
            return true;
        }
        case 0x11: m.clip = word & 0xFFFFFFu; return true;                           // FCSET
        case 0x12: setVi(1, (m.clip & word & 0xFFFFFFu) != 0); return true;         // FCAND
        case 0x13: setVi(1, ((m.clip | word) & 0xFFFFFFu) == 0xFFFFFFu); return true;  // FCOR
        case 0x10: setVi(1, (m.clip & 0xFFFFFFu) == (word & 0xFFFFFFu)); return true;  // FCEQ
        case 0x1C: setVi(it, static_cast<int32_t>(m.clip & 0xFFFu)); return true;   // FCGET
        case 0x20: return jump(true, relative);                                      // B
        case 0x21:                                                                   // BAL
            setVi(it, static_cast<int32_t>((pc + 16) / 8));
            return jump(true, relative);
        case 0x24: return jump(true, static_cast<uint32_t>(branchVi(fs)) * 8);  // JR
        case 0x25: {                                                      // JALR
            const uint32_t to = static_cast<uint32_t>(vi(fs)) * 8;
            setVi(it, static_cast<int32_t>((pc + 16) / 8));
            return jump(true, to);
        }
        case 0x28: return jump(branchVi(it) == branchVi(fs), relative);  // IBEQ
        case 0x29: return jump(branchVi(it) != branchVi(fs), relative);  // IBNE
        case 0x2C: return jump(branchVi(fs) < 0, relative);              // IBLTZ
        case 0x2D: return jump(branchVi(fs) > 0, relative);              // IBGTZ
        case 0x2E: return jump(branchVi(fs) <= 0, relative);             // IBLEZ
        case 0x2F: return jump(branchVi(fs) >= 0, relative);             // IBGEZ
        }
        error = "unknown lower operation " + hex(word);
        return false;
    }
};

// A division result reaches Q at the end of its latency, and sets the status flag's invalid and divide-by-zero
// bits as that division leaves them (clear when it raised neither) with their sticky copies.
void arrive(VuMachine& m, uint64_t cycle) {
    if (m.qComing && m.qAt <= cycle) {
        m.q = m.qNext;
        m.status = (m.status & ~(kStatusInvalid | kStatusDivide)) | m.qFlags | m.qFlags << 6;
        m.qComing = false;
    }
}

}  // namespace

bool vuBranch(uint32_t lowerWord) {
    const uint32_t op = lowerWord >> 25;
    return op == 0x20 || op == 0x21 || op == 0x24 || op == 0x25 || op == 0x28 || op == 0x29 || (op >= 0x2C && op <= 0x2F);
}

bool interpretVu(VuMachine& m, const uint8_t* code, std::size_t codeSize, uint8_t* data, bool vu0, uint32_t stopAt,
                 std::string& error, VuTrace* trace, VuMarks* marks) {
    Interpreter run{m, data, vu0 ? 0xFFu : 0x3FFu};
    const uint32_t codeMask = static_cast<uint32_t>(codeSize) - 1;
    bool branchPending = false, ending = false, delaySlot = false;
    uint32_t branchTarget = 0;
    bool written[VuMachine::kSlots] = {}, traced[VuMachine::kSlots] = {};
    std::vector<bool> issued(trace ? codeSize / 8 : 0);
    for (int steps = 0; steps < 1 << 20; ++steps) {
        if (m.pc == stopAt && !branchPending) return true;
        const uint32_t pc = m.pc & codeMask;
        if (marks && !delaySlot && !ending && std::binary_search(marks->pcs.begin(), marks->pcs.end(), pc) &&
            ++marks->reached == marks->stopAt)
            return true;
        uint32_t lowerWord, upperWord;
        std::memcpy(&lowerWord, code + pc, 4);
        std::memcpy(&upperWord, code + pc + 4, 4);
        const bool iBit = upperWord & 0x80000000u;

        PairUse use;
        use.upper(upperWord & 0x07FFFFFFu);
        if (!iBit) use.lower(lowerWord);
        uint64_t issue = m.cycle;
        for (int n = 0; n < use.readCount; ++n) issue = std::max(issue, m.ready[use.reads[n]]);
        if (use.divUnit && m.qComing) issue = std::max(issue, m.qAt);
        arrive(m, issue);
        run.issue = issue;
        if (trace) {
            if (!issued[pc / 8]) trace->issues.emplace_back(pc, issue);
            issued[pc / 8] = true;
            for (int n = 0; n < use.readCount; ++n) {
                const int slot = use.reads[n];
                if (!written[slot] && !traced[slot]) trace->inputs.push_back({slot, pc, issue});
                traced[slot] = true;
            }
        }

        // The lowest integer register the pair writes, and its value before.
        int firstVi = 16;
        for (int n = 0; n < use.writeCount; ++n)
            if (use.writes[n].slot >= 128 && use.writes[n].slot < 144)
                firstVi = std::min(firstVi, use.writes[n].slot - 128);
        if (firstVi == 16) firstVi = 0;
        const uint16_t oldVi = m.vi[firstVi];

        Interpreter::Pending result;
        if (!run.upper(upperWord & 0x07FFFFFFu, result, error)) {
            error = "VU interpreter at " + hex(pc) + ": " + error;
            return false;
        }
        bool taken = false;
        uint32_t target = 0;
        run.upperTarget = use.upperVf ? use.upperVf : -1;
        if (iBit) {  // the lower word is the I register's new value
            m.i = floatOf(lowerWord);
        } else if (!run.lower(lowerWord, pc, taken, target, error)) {
            error = "VU interpreter at " + hex(pc) + ": " + error;
            return false;
        }
        run.apply(result);
        for (int n = 0; n < use.writeCount; ++n) {
            m.ready[use.writes[n].slot] = issue + static_cast<uint64_t>(use.writes[n].latency);
            written[use.writes[n].slot] = true;
            if (trace) trace->readyAt[use.writes[n].slot].push_back(m.ready[use.writes[n].slot]);
        }
        int longest = -1;
        for (int n = 0; n < use.writeCount; ++n) longest = std::max(longest, use.writes[n].latency);
        if (longest >= 0) m.horizon = std::max(m.horizon, issue + static_cast<uint64_t>(longest));
        m.branchOld = use.oldToBranch && firstVi != 0;
        m.branchReg = m.branchOld ? static_cast<uint32_t>(firstVi) : 0;
        m.branchValue = m.branchOld ? oldVi : 0;
        m.cycle = issue + 1;
        arrive(m, m.cycle);

        delaySlot = !iBit && vuBranch(lowerWord);
        m.pc = branchPending ? branchTarget & codeMask : pc + 8;
        branchPending = taken;
        branchTarget = target;
        if (ending) return true;
        if (upperWord & 0x40000000u) ending = true;  // E bit: the next pair runs, then the program ends
    }
    error = "VU interpreter: the program did not end within 2^20 pairs";
    return false;
}

}  // namespace verdax::game
