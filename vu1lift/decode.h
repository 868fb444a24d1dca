#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace verdax::vu1lift {

// Lane masks follow the dest field: x = 8, y = 4, z = 2, w = 1.
constexpr uint32_t kLaneX = 8, kLaneY = 4, kLaneZ = 2, kLaneW = 1;
constexpr uint32_t kLanesXyz = 14, kLanesXyzw = 15;

constexpr uint32_t kUpperIBit = 1u << 31;
constexpr uint32_t kUpperEBit = 1u << 30;
constexpr uint32_t kUpperDBit = 1u << 28;
constexpr uint32_t kUpperTBit = 1u << 27;
constexpr uint32_t kLowerNop = 0x8000033Cu;

struct Upper {
    bool special = false;
    std::string mnemonic;
    uint32_t funct = 0;
    uint32_t specialOp = 0;
    uint32_t dest = 0, ft = 0, fs = 0, fd = 0;
};

enum class LowerKind { IntegerAlu, SpecialLower, Primary };

struct Lower {
    LowerKind kind = LowerKind::Primary;
    std::string mnemonic;
    uint32_t opcode = 0;
    uint32_t specialOp = 0;
    uint32_t dest = 0, ft = 0, fs = 0, fd = 0;
    uint32_t fsf = 0, ftf = 0;
    uint32_t target = 0;
    int32_t imm = 0;
};

enum class Unit : uint8_t { None = 0, Fmac = 1, LoadStore = 2, Fdiv = 3, Efu = 4, Integer = 5, Branch = 6, Kick = 7 };

struct Usage {
    std::vector<std::pair<uint32_t, uint32_t>> vfReads;  // (register, lane mask), one entry per register
    uint32_t vfWriteReg = 0;
    uint32_t vfWriteMask = 0;
    uint32_t viReads = 0;
    uint32_t viWrites = 0;
    uint32_t accRead = 0;
    uint32_t accWrite = 0;
    int latency = 0;
    int viLatency = 0;
    Unit unit = Unit::None;
    bool waitQ = false;
    bool waitP = false;
    bool oldViToBranch = false;
};

const char* unitName(Unit unit);

extern const std::map<uint32_t, std::string> kUP;
extern const std::map<uint32_t, std::string> kUPS;
extern const std::set<uint32_t> kBranchOps;  // B, BAL, JR, JALR and the six conditional branches
extern const std::set<uint32_t> kMacStatusReaders;

// Lower opcodes the lifter names in its control-flow and emission logic.
namespace op {
constexpr uint32_t LQ = 0x00, SQ = 0x01, ILW = 0x04, ISW = 0x05, IADDIU = 0x08, ISUBIU = 0x09;
constexpr uint32_t FCEQ = 0x10, FCSET = 0x11, FCAND = 0x12, FCOR = 0x13, FSEQ = 0x14, FSSET = 0x15, FSAND = 0x16,
                   FSOR = 0x17, FMEQ = 0x18, FMAND = 0x1A, FMOR = 0x1B, FCGET = 0x1C;
constexpr uint32_t B = 0x20, BAL = 0x21, JR = 0x24, JALR = 0x25, IBEQ = 0x28, IBNE = 0x29, IBLTZ = 0x2C, IBGTZ = 0x2D,
                   IBLEZ = 0x2E, IBGEZ = 0x2F;
constexpr uint32_t Special = 0x40;
}  // namespace op

inline uint32_t lowerOpcode(uint32_t lower) { return lower >> 25; }
// True for the ten branch opcodes (B .. IBGEZ, JR, JALR) when the pair's lower word is an instruction.
bool isBranchWord(uint32_t lower, uint32_t upper);

Upper decodeUpper(uint32_t word);
Lower decodeLower(uint32_t word, uint32_t pc);
Usage upperUsage(uint32_t word);
Usage lowerUsage(uint32_t word);
void addVfRead(Usage& usage, uint32_t reg, uint32_t mask);

template <class T>
bool in(T value, std::initializer_list<T> values) {
    for (const T& v : values)
        if (v == value) return true;
    return false;
}

[[noreturn]] void reserved(const char* kind, uint32_t word);
void vu1Only(const std::string& mnemonic, uint32_t pc);

// Process-wide VU0 mode: raised by the VU0 source generator for its whole run. It selects the 4 KiB
// address masks and refuses VU1-only operations. Only one translation may run at a time.
bool vu0Mode();
void setVu0Mode(bool on);
// Raises the VU0 mode for a scope and restores the previous mode on every exit.
struct Vu0ModeScope {
    explicit Vu0ModeScope(bool on = true);
    ~Vu0ModeScope();
    Vu0ModeScope(const Vu0ModeScope&) = delete;
    Vu0ModeScope& operator=(const Vu0ModeScope&) = delete;
    bool previous;
};
uint32_t branchTargetMask();  // 0x0FFF for VU0 code, 0x3FFF for VU1
// The pair `pairs` pairs after pc in execution order. Micro memory is a ring: the pair after the last one
// (0x0FF8 for VU0, 0x3FF8 for VU1) is the first, as for branch targets.
uint32_t nextPc(uint32_t pc, uint32_t pairs = 1);

// VF register -> lanes known to hold normalised values before the pair being emitted.
using NormalisationMap = std::map<uint32_t, uint32_t>;
const NormalisationMap* normalisationMap();
void setNormalisationMap(const NormalisationMap* map);

std::string nv(uint32_t reg, uint32_t mask);

}  // namespace verdax::vu1lift
