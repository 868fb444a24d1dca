// Register usage of each instruction half: the facts every later stage of the lifter decides from.
#include <array>
#include <stdexcept>

#include "vu1lift/decode.h"

namespace verdax::vu1lift {

namespace {

// Which field names a VI register: the 5-bit fields as they are, "4" variants keep only the low four bits.
enum class Vi : uint8_t { None, Is, It, Id, Is4, It4, One };
// Which VF lanes a lower operation reads.
enum class VfIn : uint8_t { None, FsDest, FsXyzw, FsXyz, FsXy, FsXz, FsFsf, FtFtf, FsFsfFtFtf };

// The fixed usage of one lower operation: its unit, result latency, VF lanes read, VF and VI
// operand fields, and whether a branch in the next pair still sees the old value of the VI
// register it writes.
struct LowerRow {
    uint32_t key;  // primary opcode, 0x100 + integer funct, or 0x200 + special number
    const char* name;
    Unit unit;
    // Cycles until the result is ready. EFU rows hold 0 here, and lowerUsage replaces it from
    // kEfuLatency.
    int latency;
    // Nonzero only where VI results are ready sooner than the VF result; lowerUsage copies it, and
    // pairTiming falls back to latency when it is 0.
    int viLatency;
    VfIn vfRead;
    // True when the operation writes VF ft under the dest lane mask.
    bool vfWriteFtDest;
    Vi viRead1, viRead2;
    Vi viWrite;
    bool oldViToBranch;
};

// Keys live in three spaces: primary opcodes below 0x100, integer-ALU functs from 0x100, and
// special numbers from 0x200. The index in findLowerRow therefore has 0x300 slots.
constexpr uint32_t kAlu = 0x100, kSpecial = 0x200;
using enum Unit;

// One row per accepted lower operation; everything else is reserved.
constexpr LowerRow kLowerRows[] = {
    {0x00, "LQ", LoadStore, 4, 0, VfIn::None, true, Vi::Is, Vi::None, Vi::None, false},
    {0x01, "SQ", LoadStore, 1, 0, VfIn::FsDest, false, Vi::It, Vi::None, Vi::None, false},
    {0x04, "ILW", LoadStore, 4, 0, VfIn::None, false, Vi::Is, Vi::None, Vi::It, false},
    {0x05, "ISW", LoadStore, 1, 0, VfIn::None, false, Vi::Is, Vi::It, Vi::None, false},
    {0x08, "IADDIU", Integer, 1, 0, VfIn::None, false, Vi::Is, Vi::None, Vi::It, true},
    {0x09, "ISUBIU", Integer, 1, 0, VfIn::None, false, Vi::Is, Vi::None, Vi::It, true},
    {0x10, "FCEQ", Integer, 1, 0, VfIn::None, false, Vi::None, Vi::None, Vi::One, false},
    {0x12, "FCAND", Integer, 1, 0, VfIn::None, false, Vi::None, Vi::None, Vi::One, false},
    {0x13, "FCOR", Integer, 1, 0, VfIn::None, false, Vi::None, Vi::None, Vi::One, false},
    {0x11, "FCSET", Fmac, 4, 0, VfIn::None, false, Vi::None, Vi::None, Vi::None, false},
    {0x15, "FSSET", Fmac, 4, 0, VfIn::None, false, Vi::None, Vi::None, Vi::None, false},
    {0x14, "FSEQ", Integer, 1, 0, VfIn::None, false, Vi::None, Vi::None, Vi::It, false},
    {0x16, "FSAND", Integer, 1, 0, VfIn::None, false, Vi::None, Vi::None, Vi::It, false},
    {0x17, "FSOR", Integer, 1, 0, VfIn::None, false, Vi::None, Vi::None, Vi::It, false},
    {0x18, "FMEQ", Integer, 1, 0, VfIn::None, false, Vi::Is, Vi::None, Vi::It, false},
    {0x1A, "FMAND", Integer, 1, 0, VfIn::None, false, Vi::Is, Vi::None, Vi::It, false},
    {0x1B, "FMOR", Integer, 1, 0, VfIn::None, false, Vi::Is, Vi::None, Vi::It, false},
    {0x1C, "FCGET", Integer, 1, 0, VfIn::None, false, Vi::None, Vi::None, Vi::It4, false},
    {0x20, "B", Branch, 0, 0, VfIn::None, false, Vi::None, Vi::None, Vi::None, false},
    {0x21, "BAL", Branch, 1, 0, VfIn::None, false, Vi::None, Vi::None, Vi::It4, false},
    {0x24, "JR", Branch, 0, 0, VfIn::None, false, Vi::Is4, Vi::None, Vi::None, false},
    {0x25, "JALR", Branch, 1, 0, VfIn::None, false, Vi::Is, Vi::None, Vi::It, false},
    {0x28, "IBEQ", Branch, 0, 0, VfIn::None, false, Vi::Is, Vi::It, Vi::None, false},
    {0x29, "IBNE", Branch, 0, 0, VfIn::None, false, Vi::Is, Vi::It, Vi::None, false},
    {0x2C, "IBLTZ", Branch, 0, 0, VfIn::None, false, Vi::Is, Vi::None, Vi::None, false},
    {0x2D, "IBGTZ", Branch, 0, 0, VfIn::None, false, Vi::Is, Vi::None, Vi::None, false},
    {0x2E, "IBLEZ", Branch, 0, 0, VfIn::None, false, Vi::Is, Vi::None, Vi::None, false},
    {0x2F, "IBGEZ", Branch, 0, 0, VfIn::None, false, Vi::Is, Vi::None, Vi::None, false},
    {kAlu + 0x30, "IADD", Integer, 1, 0, VfIn::None, false, Vi::Is, Vi::It, Vi::Id, true},
    {kAlu + 0x31, "ISUB", Integer, 1, 0, VfIn::None, false, Vi::Is, Vi::It, Vi::Id, true},
    {kAlu + 0x34, "IAND", Integer, 1, 0, VfIn::None, false, Vi::Is, Vi::It, Vi::Id, true},
    {kAlu + 0x35, "IOR", Integer, 1, 0, VfIn::None, false, Vi::Is, Vi::It, Vi::Id, true},
    {kAlu + 0x32, "IADDI", Integer, 1, 0, VfIn::None, false, Vi::Is, Vi::None, Vi::It, true},
    {kSpecial + 0x30, "MOVE", Fmac, 4, 0, VfIn::FsDest, true, Vi::None, Vi::None, Vi::None, false},
    {kSpecial + 0x31, "MR32", Fmac, 4, 0, VfIn::FsXyzw, true, Vi::None, Vi::None, Vi::None, false},
    {kSpecial + 0x34, "LQI", LoadStore, 4, 1, VfIn::None, true, Vi::Is, Vi::None, Vi::Is, true},
    {kSpecial + 0x36, "LQD", LoadStore, 4, 1, VfIn::None, true, Vi::Is, Vi::None, Vi::Is, true},
    {kSpecial + 0x35, "SQI", LoadStore, 1, 0, VfIn::FsDest, false, Vi::It, Vi::None, Vi::It, true},
    {kSpecial + 0x37, "SQD", LoadStore, 1, 0, VfIn::FsDest, false, Vi::It, Vi::None, Vi::It, true},
    {kSpecial + 0x38, "DIV", Fdiv, 7, 0, VfIn::FsFsfFtFtf, false, Vi::None, Vi::None, Vi::None, false},
    {kSpecial + 0x39, "SQRT", Fdiv, 7, 0, VfIn::FtFtf, false, Vi::None, Vi::None, Vi::None, false},
    {kSpecial + 0x3A, "RSQRT", Fdiv, 13, 0, VfIn::FsFsfFtFtf, false, Vi::None, Vi::None, Vi::None, false},
    {kSpecial + 0x3B, "WAITQ", Fdiv, 0, 0, VfIn::None, false, Vi::None, Vi::None, Vi::None, false},
    {kSpecial + 0x3C, "MTIR", Integer, 1, 0, VfIn::FsFsf, false, Vi::None, Vi::None, Vi::It, true},
    {kSpecial + 0x3D, "MFIR", Fmac, 4, 0, VfIn::None, true, Vi::Is, Vi::None, Vi::None, false},
    {kSpecial + 0x3E, "ILWR", LoadStore, 4, 0, VfIn::None, false, Vi::Is, Vi::None, Vi::It, false},
    {kSpecial + 0x3F, "ISWR", LoadStore, 1, 0, VfIn::None, false, Vi::Is, Vi::It, Vi::None, false},
    {kSpecial + 0x40, "RNEXT", Fmac, 4, 0, VfIn::None, true, Vi::None, Vi::None, Vi::None, false},
    {kSpecial + 0x41, "RGET", Fmac, 4, 0, VfIn::None, true, Vi::None, Vi::None, Vi::None, false},
    {kSpecial + 0x42, "RINIT", Integer, 1, 0, VfIn::FsFsf, false, Vi::None, Vi::None, Vi::None, false},
    {kSpecial + 0x43, "RXOR", Integer, 1, 0, VfIn::FsFsf, false, Vi::None, Vi::None, Vi::None, false},
    {kSpecial + 0x64, "MFP", Fmac, 4, 0, VfIn::None, true, Vi::None, Vi::None, Vi::None, false},
    {kSpecial + 0x68, "XTOP", Integer, 1, 0, VfIn::None, false, Vi::None, Vi::None, Vi::It, false},
    {kSpecial + 0x69, "XITOP", Integer, 1, 0, VfIn::None, false, Vi::None, Vi::None, Vi::It, false},
    {kSpecial + 0x6C, "XGKICK", Kick, 2, 0, VfIn::None, false, Vi::Is, Vi::None, Vi::None, false},
    {kSpecial + 0x70, "ESADD", Efu, 0, 0, VfIn::FsXyz, false, Vi::None, Vi::None, Vi::None, false},
    {kSpecial + 0x71, "ERSADD", Efu, 0, 0, VfIn::FsXyz, false, Vi::None, Vi::None, Vi::None, false},
    {kSpecial + 0x72, "ELENG", Efu, 0, 0, VfIn::FsXyz, false, Vi::None, Vi::None, Vi::None, false},
    {kSpecial + 0x73, "ERLENG", Efu, 0, 0, VfIn::FsXyz, false, Vi::None, Vi::None, Vi::None, false},
    {kSpecial + 0x74, "EATANxy", Efu, 0, 0, VfIn::FsXy, false, Vi::None, Vi::None, Vi::None, false},
    {kSpecial + 0x75, "EATANxz", Efu, 0, 0, VfIn::FsXz, false, Vi::None, Vi::None, Vi::None, false},
    {kSpecial + 0x76, "ESUM", Efu, 0, 0, VfIn::FsXyzw, false, Vi::None, Vi::None, Vi::None, false},
    {kSpecial + 0x78, "ESQRT", Efu, 0, 0, VfIn::FsFsf, false, Vi::None, Vi::None, Vi::None, false},
    {kSpecial + 0x79, "ERSQRT", Efu, 0, 0, VfIn::FsFsf, false, Vi::None, Vi::None, Vi::None, false},
    {kSpecial + 0x7A, "ERCPR", Efu, 0, 0, VfIn::FsFsf, false, Vi::None, Vi::None, Vi::None, false},
    {kSpecial + 0x7C, "ESIN", Efu, 0, 0, VfIn::FsFsf, false, Vi::None, Vi::None, Vi::None, false},
    {kSpecial + 0x7D, "EATAN", Efu, 0, 0, VfIn::FsFsf, false, Vi::None, Vi::None, Vi::None, false},
    {kSpecial + 0x7E, "EEXP", Efu, 0, 0, VfIn::FsFsf, false, Vi::None, Vi::None, Vi::None, false},
    {kSpecial + 0x7B, "WAITP", Efu, 0, 0, VfIn::None, false, Vi::None, Vi::None, Vi::None, false},
};

// EFU latencies by (special number - 0x70); numbers past the table take 44.
constexpr uint8_t kEfuLatency[14] = {11, 18, 18, 24, 54, 54, 12, 44, 12, 18, 12, 44, 29, 54};

// Builds a key-indexed table of row pointers once, on the first call, through a function-local
// static. A duplicate key throws logic_error at that first call. Keys at or above 0x300 and keys
// with no row both return null.
const LowerRow* findLowerRow(uint32_t key) {
    static const auto index = [] {
        std::array<const LowerRow*, 0x300> table{};
        for (const auto& row : kLowerRows) {
            if (table[row.key]) throw std::logic_error("duplicate VU lower usage row");
            table[row.key] = &row;
        }
        return table;
    }();
    return key < index.size() ? index[key] : nullptr;
}

// Turns a VI operand field into a one-bit mask, with is in bits 11-15, it in bits 16-20 and id in
// bits 6-10. Register 0 gives an empty mask, so VI0 is never recorded. The full 5-bit fields can
// give bits 16-31; for example it = 17 gives bit 17 under It but bit 1 under It4. transfer in
// value.cc rejects such bits.
uint32_t viBit(Vi field, uint32_t word) {
    const uint32_t is = (word >> 11) & 0x1F, it = (word >> 16) & 0x1F, id = (word >> 6) & 0x1F;
    uint32_t reg = 0;
    switch (field) {
    case Vi::None: return 0;
    case Vi::Is: reg = is; break;
    case Vi::It: reg = it; break;
    case Vi::Id: reg = id; break;
    case Vi::Is4: reg = is & 15; break;
    case Vi::It4: reg = it & 15; break;
    // One always names VI1; FCEQ, FCAND and FCOR use it as their destination.
    case Vi::One: reg = 1; break;
    }
    return reg ? 1u << reg : 0;
}

}  // namespace

// A mask for a register already listed is ORed into its entry. A new register is added only while
// fewer than two are listed, so a third distinct register is dropped. An empty mask adds nothing.
// Register 0 is kept here; pairTiming filters it out.
void addVfRead(Usage& usage, uint32_t reg, uint32_t mask) {
    if (!mask) return;
    for (auto& [r, m] : usage.vfReads) {
        if (r == reg) {
            m |= mask;
            return;
        }
    }
    if (usage.vfReads.size() < 2) usage.vfReads.emplace_back(reg, mask);
}

// Every upper operation is FMAC with latency 4. The low two bits choose the broadcast lane: bc 0
// gives mask 8 (x) and bc 3 gives mask 1 (w). Only VF writes, the accumulator and the read lists
// are filled in; upper operations never write VI.
Usage upperUsage(uint32_t word) {
    Usage u;
    u.latency = 4;
    u.unit = Unit::Fmac;
    const Upper up = decodeUpper(word);
    const uint32_t bcMask = 8u >> (word & 3);
    auto writeVf = [&u](uint32_t reg, uint32_t mask) {
        if (reg && mask) {
            u.vfWriteReg = reg;
            u.vfWriteMask = mask;
        }
    };
    // Plain upper form. funct 0x30 and above is reserved. A nonzero dest reads fs and writes fd
    // under dest. funct up to 0x1B reads one broadcast lane of ft, 0x1C-0x27 read no ft, and 0x28
    // upward read ft under dest, except 0x2E, which reads xyz.
    if (!up.special) {
        const uint32_t f = up.funct;
        if (f >= 0x30) reserved("upper", word);
        if (up.dest) {
            addVfRead(u, up.fs, up.dest);
            // writeVf ignores fd 0 and an empty dest, so a write to VF0 leaves vfWriteReg at 0.
            writeVf(up.fd, up.dest);
        }
        if (f <= 0x1B)
            addVfRead(u, up.ft, bcMask);
        else if (f >= 0x28)
            addVfRead(u, up.ft, f == 0x2E ? kLanesXyz : up.dest);
        // These functs also read the accumulator under dest, for example 0x08-0x0F.
        if ((f >= 0x08 && f <= 0x0F) || in<uint32_t>(f, {0x21, 0x23, 0x25, 0x27, 0x29, 0x2D, 0x2E}))
            u.accRead = up.dest;
        return u;
    }
    const uint32_t s = up.specialOp;
    // The broadcast, Q/I and pair-form special ops write the accumulator under dest and record no
    // VF write. Their ft read follows the same broadcast, none, dest or xyz split as the plain
    // form, and a subset of them also read the accumulator.
    const bool broadcast = s <= 0x0F || (s >= 0x18 && s <= 0x1B);
    const bool qOrI = s == 0x1C || s == 0x1E || (s >= 0x20 && s <= 0x27);
    const bool pairForm = (s >= 0x28 && s <= 0x2A) || (s >= 0x2C && s <= 0x2E);
    if (broadcast || qOrI || pairForm) {
        if (up.dest) addVfRead(u, up.fs, up.dest);
        if (broadcast)
            addVfRead(u, up.ft, bcMask);
        else if (pairForm)
            addVfRead(u, up.ft, s == 0x2E ? kLanesXyz : up.dest);
        u.accWrite = up.dest;
        if ((s >= 0x08 && s <= 0x0F) || in<uint32_t>(s, {0x21, 0x23, 0x25, 0x27, 0x29, 0x2D})) u.accRead = up.dest;
    } else if ((s >= 0x10 && s <= 0x17) || s == 0x1D) {
        addVfRead(u, up.fs, up.dest);
        writeVf(up.ft, up.dest);
    } else if (s == 0x1F) {
        addVfRead(u, up.fs, kLanesXyz);
        addVfRead(u, up.ft, kLaneW);
    } else if (s != 0x2F && s != 0x30) {
        reserved("upper", word);
    }
    return u;
}

// Looks up the lower row by key and fills usage from it. The lower nop and a zero word return an
// empty usage without decoding.
Usage lowerUsage(uint32_t word) {
    Usage u;
    if (word == kLowerNop || word == 0) return u;
    const uint32_t opcode = lowerOpcode(word);
    // Opcodes above op::Special are reserved.
    if (opcode > op::Special) reserved("lower", word);
    const Lower l = decodeLower(word, 0);
    uint32_t key = opcode;
    if (l.kind == LowerKind::IntegerAlu)
        key = kAlu + (word & 0x3F);
    else if (l.kind == LowerKind::SpecialLower)
        key = kSpecial + l.specialOp;
    else if (opcode == op::Special)
        reserved("lower", word);
    const LowerRow* row = findLowerRow(key);
    // A key without a row, such as an unlisted special number, is reserved.
    if (!row) reserved("lower", word);

    u.unit = row->unit;
    u.latency = row->latency;
    u.viLatency = row->viLatency;
    // EFU ops other than WAITP take their latency from kEfuLatency by special number minus 0x70.
    // For example, ESUM (0x76) uses index 6, giving 12.
    if (row->unit == Unit::Efu && key != kSpecial + 0x7B) {
        const uint32_t index = l.specialOp - 0x70;
        u.latency = index < sizeof kEfuLatency ? kEfuLatency[index] : 44;
    }
    // fsf and ftf each pick one lane: 0 gives mask 8 (x) and 3 gives mask 1 (w).
    const uint32_t fsfMask = 8u >> l.fsf, ftfMask = 8u >> l.ftf;
    switch (row->vfRead) {
    case VfIn::None: break;
    case VfIn::FsDest: addVfRead(u, l.fs, l.dest); break;
    case VfIn::FsXyzw: addVfRead(u, l.fs, kLanesXyzw); break;
    case VfIn::FsXyz: addVfRead(u, l.fs, kLanesXyz); break;
    case VfIn::FsXy: addVfRead(u, l.fs, kLaneX | kLaneY); break;
    case VfIn::FsXz: addVfRead(u, l.fs, kLaneX | kLaneZ); break;
    case VfIn::FsFsf: addVfRead(u, l.fs, fsfMask); break;
    case VfIn::FtFtf: addVfRead(u, l.ft, ftfMask); break;
    case VfIn::FsFsfFtFtf:
        addVfRead(u, l.fs, fsfMask);
        addVfRead(u, l.ft, ftfMask);
        break;
    }
    // The ft write is recorded only when ft and dest are both nonzero, so VF0 and an empty dest
    // record none.
    if (row->vfWriteFtDest && l.ft && l.dest) {
        u.vfWriteReg = l.ft;
        u.vfWriteMask = l.dest;
    }
    // A row names at most two VI read fields and one VI write field.
    u.viReads = viBit(row->viRead1, word) | viBit(row->viRead2, word);
    u.viWrites = viBit(row->viWrite, word);
    // waitQ and waitP are set only for WAITQ and WAITP themselves, not for DIV or EFU ops;
    // pairTiming turns the units into flags separately.
    u.waitQ = key == kSpecial + 0x3B;
    u.waitP = key == kSpecial + 0x7B;
    u.oldViToBranch = row->oldViToBranch;
    return u;
}

}  // namespace verdax::vu1lift
