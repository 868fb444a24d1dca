// Writes the differential corpus: random MIPS I programs, each with its translation, grouped into a few
// translation units so that the test build stays short.
//
//   generate_corpus OUTPUT_DIR PARTS PROGRAMS_PER_PART
//
// Every program terminates: branches and jumps go forward, and the only backward branch closes a loop whose
// counter no other instruction touches. Programs avoid what the processors disagree on or leave undefined: a
// register read right after a load into it (the R3000A load delay; LWL/LWR merging into the loaded register
// is the one sanctioned exception), division by zero, a branch in a delay slot, JALR with rd 0 or rd = rs,
// BLTZAL/BGEZAL testing the link register, and import-stub word pairs.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "ioplift/iop_translate.h"
#include "tests/ioplift/corpus/fixed_programs.h"

namespace {

// Pointer registers land between kDataBegin + 0x1000 and + 0xEFFC, and offsets reach ±2040, so
// every access stays inside corpus.h's 0x10000-byte data area: 0x1000 - 2040 = 0x808 at the low
// end, 0xEFFC + 2040 + 4 = 0xF7F8 at the high end.
constexpr uint32_t kDataBegin = 0x100000u;  // kept in step with corpus.h

// A splitmix64 step, so the same seed always yields the same program and the generated corpus is
// reproducible.
struct Rng {
    uint64_t state;
    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must be nonzero; the modulo gives 0..n-1.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
    // Inclusive at both ends: range(6, 40) can return 6 or 40.
    uint32_t range(uint32_t low, uint32_t high) { return low + below(high - low + 1); }
    bool percent(uint32_t p) { return below(100) < p; }
};

// Fields are not masked, so each register number must already fit in five bits.
uint32_t rType(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0)
{
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
// The mask turns a negative 16-bit value held in 32 bits, such as 0xFFFFFFFC, into its field
// 0xFFFC.
uint32_t iType(uint32_t opcode, uint32_t rs, uint32_t rt, uint32_t immediate)
{
    return (opcode << 26) | (rs << 21) | (rt << 16) | (immediate & 0xFFFFu);
}
uint32_t bit(uint32_t r) { return 1u << r; }

// Interior marks words that no branch may land on, because skipping the words before them would
// break a setup; Slot is a delay slot whose word the preceding branch or jump fills.
enum class Kind {
    Plain, Branch, Jump, JumpSetup, Slot, DivideSetup, LoopInit, Interior,
};

struct Generated {
    uint32_t base = 0;
    std::vector<uint32_t> words;
    // Registers 0 to 31, then hi and lo; register 0 stays 0.
    uint32_t registers[34] = {};
};

class ProgramGenerator {
public:
    explicit ProgramGenerator(uint64_t seed) : rng_{seed} {}

    Generated generate()
    {
        Generated program;
        // Picks one of three segments: 0, 0x80000000 or 0xA0000000.
        const uint32_t segment = std::vector<uint32_t>{0u, 0x80000000u, 0xA0000000u}[rng_.below(3)];
        // For example below(256) = 3 in the 0x80000000 segment gives base 0x80010300.
        program.base = segment | (0x10000u + rng_.below(256) * 0x100u);
        base_ = program.base;
        // Mostly short programs; a few pass 512 words, so branches cross chunks.
        const uint32_t roll = rng_.below(200);
        // About 1 in 200 programs runs past 512 words, 9 in 200 run 65 to 160 words, and the rest
        // run 6 to 40.
        const uint32_t size = roll == 0 ? rng_.range(513, 1100) : roll < 10 ? rng_.range(65, 160) : rng_.range(6, 40);
        // Pointer registers must be known before filling, since every later choice protects them.
        chooseRegisters(program);
        layOut(size);
        words_.assign(size, 0);
        // One entry past the end, because a load in the last word, or a branch to the end, marks
        // index size.
        forbidden_.assign(size + 1, 0);
        // Words are filled in increasing order, and every forbidden mark points forward, so each
        // mark is set before the word it restricts is generated.
        for (uint32_t k = 0; k < size; ++k) fill(k);
        program.words = words_;
        return program;
    }

private:
    // A register value: mostly small numbers and edges, so that comparisons and overflows both happen.
    uint32_t value()
    {
        switch (rng_.below(10)) {
        case 0: case 1: case 2: case 3: return static_cast<uint32_t>(rng_.next());
        case 4: case 5: return rng_.below(256);
        // A small negative value from -1 to -256.
        case 6: return static_cast<uint32_t>(-static_cast<int32_t>(rng_.range(1, 256)));
        case 7: {
            const uint32_t edges[] = {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x8000u, 0xFFFF8000u};
            return edges[rng_.below(7)];
        }
        default: return rng_.below(0x10000);
        }
    }

    void chooseRegisters(Generated& program)
    {
        pointers_ = 0;
        // Two or three distinct pointer registers, drawn only from 1 to 30, so r31 is never one of
        // them.
        const uint32_t count = rng_.range(2, 3);
        while (static_cast<uint32_t>(__builtin_popcount(pointers_)) < count) pointers_ |= bit(rng_.range(1, 30));
        for (uint32_t r = 1; r < 32; ++r) {
            program.registers[r] = value();
            if (pointers_ & bit(r)) {
                const uint32_t segments[] = {0u, 0x80000000u, 0xA0000000u};
                // A word-aligned address, such as 0x101000 when below returns 0, in any of the
                // three segments.
                program.registers[r] = segments[rng_.below(3)] | (kDataBegin + 0x1000u + rng_.below(0x3800) * 4u);
                pointerList_.push_back(r);
            }
        }
        // Entries 32 and 33 are hi and lo.
        program.registers[32] = value();
        program.registers[33] = value();
    }

    // Each slot of the program gets a kind. A shape that does not fit the words left falls through
    // to the next test, so roll 16 with two or three words left becomes DivideSetup, and roll 5
    // with one word left becomes Plain.
    void layOut(uint32_t size)
    {
        kinds_.assign(size, Kind::Plain);
        uint32_t k = 0;
        while (k < size) {
            const uint32_t left = size - k, roll = rng_.below(100);
            if (roll < 10 && left >= 2) {
                kinds_[k] = Kind::Branch, kinds_[k + 1] = Kind::Slot, k += 2;
            } else if (roll < 14 && left >= 2) {
                kinds_[k] = Kind::Jump, kinds_[k + 1] = Kind::Slot, k += 2;
            } else if (roll < 18 && left >= 4) {
                kinds_[k] = Kind::JumpSetup, kinds_[k + 1] = kinds_[k + 2] = Kind::Interior, kinds_[k + 3] = Kind::Slot;
                k += 4;
            } else if (roll < 21 && left >= 2) {
                kinds_[k] = Kind::DivideSetup, kinds_[k + 1] = Kind::Interior, k += 2;
            } else if (roll < 25 && left >= 6) {
                // The body is at least 1 word, and body + 4 never exceeds left; for example left =
                // 6 allows a body of 1 or 2.
                const uint32_t body = rng_.range(1, std::min(6u, left - 4));
                kinds_[k] = Kind::LoopInit;
                for (uint32_t i = 1; i <= body + 3; ++i) kinds_[k + i] = Kind::Interior;
                k += body + 4;
            } else {
                ++k;
            }
        }
    }

    // A branch target: a word that control may enter from anywhere, or the end of the program.
    uint32_t landing(uint32_t from)
    {
        std::vector<uint32_t> candidates;
        for (uint32_t k = from; k < kinds_.size(); ++k)
            if (kinds_[k] != Kind::Interior) candidates.push_back(k);
        candidates.push_back(static_cast<uint32_t>(kinds_.size()));
        // Near targets are the common case; far ones cross chunks in the long programs.
        if (rng_.percent(70)) candidates.resize(std::min<size_t>(candidates.size(), 6));
        // Every candidate is at or after from, which callers set past the delay slot, so all these
        // transfers go forward.
        return candidates[rng_.below(static_cast<uint32_t>(candidates.size()))];
    }

    uint32_t source(uint32_t k)
    {
        for (;;) {
            // r0 is never marked forbidden, so this loop always ends.
            const uint32_t r = rng_.percent(10) ? 0u : rng_.range(1, 31);
            if (!(forbidden_[k] & bit(r))) return r;
        }
    }

    uint32_t destination(uint32_t protectedMask)
    {
        for (;;) {
            // A 6% chance of writing r0, whose result is discarded.
            const uint32_t r = rng_.percent(6) ? 0u : rng_.range(1, 31);
            if (!(protectedMask & bit(r))) return r;
        }
    }

    // Never r0, so a scratch register can hold a divisor, a loop counter or a jump target.
    uint32_t scratch(uint32_t protectedMask)
    {
        for (;;) {
            const uint32_t r = rng_.range(1, 31);
            if (!(protectedMask & bit(r))) return r;
        }
    }

    uint32_t immediate()
    {
        switch (rng_.below(6)) {
        case 0: return rng_.below(16);
        // A small negative immediate from 0xFFF0 to 0xFFFF.
        case 1: return 0x10000u - rng_.range(1, 16);
        case 2: {
            const uint32_t edges[] = {0u, 1u, 0x7FFFu, 0x8000u, 0xFFFFu};
            return edges[rng_.below(5)];
        }
        default: return rng_.below(0x10000);
        }
    }

    // Only pointer registers are used as load and store bases and as divisors, and since they are
    // nonzero addresses, no division by zero arises.
    uint32_t pointer() { return pointerList_[rng_.below(static_cast<uint32_t>(pointerList_.size()))]; }

    uint32_t offset(uint32_t alignment)
    {
        // Uniform over -2040 to 2040; for example a draw of 5 gives -2035, which alignment 4 turns
        // into -2036, or 0xF80C.
        uint32_t value = static_cast<uint32_t>(static_cast<int32_t>(rng_.range(0, 4080)) - 2040);
        // Now and then a misaligned access, which both sides must refuse at the same instruction.
        if (alignment > 1 && !rng_.percent(3)) value &= ~(alignment - 1);
        return value & 0xFFFFu;
    }

    // One instruction that is neither branch nor jump. Sets loadedRegister when it is a load into a register.
    uint32_t plain(uint32_t k, uint32_t protectedMask, bool loads, uint32_t& loadedRegister)
    {
        loadedRegister = 0;
        // The second half of an unaligned word load, merged into the register the first half is loading.
        if (loads && k > 0 && pairPending_ && rng_.percent(70)) {
            // The pair is consumed here so that it is never completed twice.
            pairPending_ = false;
            loadedRegister = pairRegister_;
            // LWL at offset d pairs with LWR at d - 3, and LWR with LWL at d + 3. The 16-bit mask
            // in iType keeps wraparound correct: offset 0x0001 becomes 0xFFFE, which is -2.
            return iType(pairOpcode_ == 34 ? 38 : 34, pairBase_, pairRegister_,
                         pairOpcode_ == 34 ? pairOffset_ - 3 : pairOffset_ + 3);
        }
        // Any other instruction breaks the pair, so only the very next word can complete it.
        pairPending_ = false;
        const uint32_t roll = rng_.below(100);
        if (roll < 30) {
            static const uint32_t functs[] = {0, 2, 3, 4, 6, 7, 33, 35, 36, 37, 38, 39, 42, 43};
            const uint32_t funct = functs[rng_.below(14)];
            // Functs 0, 2 and 3 shift by sa and leave rs as 0; the rest are register shifts and
            // ALU operations.
            const bool shift = funct < 4;
            return rType(funct, shift ? 0u : source(k), source(k), destination(protectedMask),
                         shift ? rng_.below(32) : 0u);
        }
        // ADD and SUB, which trap on overflow.
        if (roll < 32) return rType(rng_.percent(50) ? 32 : 34, source(k), source(k), destination(protectedMask));
        if (roll < 40) {
            switch (rng_.below(7)) {
            case 0: return rType(16, 0, 0, destination(protectedMask));
            case 1: return rType(18, 0, 0, destination(protectedMask));
            case 2: return rType(17, source(k), 0, 0);
            case 3: return rType(19, source(k), 0, 0);
            case 4: return rType(24, source(k), source(k), 0);
            case 5: return rType(25, source(k), source(k), 0);
            // Divides by a pointer register, which is never zero.
            default: return rType(rng_.percent(50) ? 26 : 27, source(k), pointer(), 0);
            }
        }
        if (roll < 62) {
            // Opcode 9 appears twice, so ADDIU is drawn twice as often as the others; LUI (15) has
            // rs 0.
            static const uint32_t opcodes[] = {9, 9, 10, 11, 12, 13, 14, 15};
            const uint32_t opcode = opcodes[rng_.below(8)];
            return iType(opcode, opcode == 15 ? 0u : source(k), destination(protectedMask), immediate());
        }
        // ADDI, the immediate form that traps on overflow.
        if (roll < 64) return iType(8, source(k), destination(protectedMask), immediate());
        // When loads is false, rolls from 64 on all produce stores.
        if (roll < 84 && loads) {
            static const uint32_t opcodes[] = {32, 33, 34, 35, 36, 37, 38};
            static const uint32_t alignments[] = {1, 2, 1, 4, 1, 2, 1};
            const uint32_t which = rng_.below(7);
            const uint32_t rt = destination(protectedMask), base = pointer(), imm = offset(alignments[which]);
            loadedRegister = rt;
            // A pair starts only for a nonzero rt, since a merge into r0 means nothing.
            if (opcodes[which] == 34 || opcodes[which] == 38) {
                pairPending_ = rt != 0;
                pairOpcode_ = opcodes[which], pairRegister_ = rt, pairBase_ = base, pairOffset_ = imm;
            }
            return iType(opcodes[which], base, rt, imm);
        }
        // SB, SH, SWL, SW and SWR, using pointer bases and aligned offsets as the loads do.
        static const uint32_t opcodes[] = {40, 41, 42, 43, 46};
        static const uint32_t alignments[] = {1, 2, 1, 4, 1};
        const uint32_t which = rng_.below(5);
        return iType(opcodes[which], pointer(), source(k), offset(alignments[which]));
    }

    uint32_t plainAt(uint32_t k, uint32_t protectedMask, bool loads, std::initializer_list<uint32_t> next)
    {
        uint32_t loaded = 0;
        // Bans the loaded register from being read in each listed successor word, which is the
        // R3000A load-delay slot wherever control goes next.
        const uint32_t word = plain(k, protectedMask, loads, loaded);
        if (loaded != 0)
            for (uint32_t n : next) forbidden_[n] |= bit(loaded);
        return word;
    }

    void fill(uint32_t k)
    {
        const uint32_t address = base_ + 4u * k;
        switch (kinds_[k]) {
        case Kind::Plain: words_[k] = plainAt(k, pointers_, true, {k + 1}); break;
        case Kind::Branch: {
            // Landing starts at k + 2, past the delay slot.
            const uint32_t target = landing(k + 2);
            // The offset counts words from the delay slot: for k = 3 and target 7 it is 3.
            const uint32_t kind = rng_.below(8), offset = (target - (k + 1)) & 0xFFFFu;
            if (kind < 4) {
                const uint32_t rs = source(k), rt = kind < 2 ? source(k) : 0u;
                words_[k] = iType(4 + kind, rs, rt, offset);
            } else {
                static const uint32_t rts[] = {0, 1, 16, 17};
                const uint32_t rt = rts[kind - 4];
                // BLTZAL and BGEZAL (rt 16 and 17) write r31, so they must not test it.
                uint32_t rs = source(k);
                while (rt >= 16 && rs == 31) rs = source(k);
                words_[k] = iType(1, rs, rt, offset);
            }
            // Resetting pairPending_ here keeps an unaligned pair from straddling a branch.
            pairPending_ = false;
            // A load in the slot is forbidden at both successors, the taken target and the
            // fall-through word.
            words_[k + 1] = plainAt(k + 1, pointers_, true, {target, k + 2});
            pairPending_ = false;
            break;
        }
        case Kind::Jump: {
            const uint32_t target = landing(k + 2);
            // J or JAL with an absolute word index, so the target stays inside the segment of the
            // base.
            words_[k] = ((rng_.percent(50) ? 2u : 3u) << 26) | (((base_ + 4u * target) >> 2) & 0x03FFFFFFu);
            pairPending_ = false;
            // A jump is always taken, so only the target follows the slot.
            words_[k + 1] = plainAt(k + 1, pointers_, true, {target});
            pairPending_ = false;
            break;
        }
        case Kind::JumpSetup: {
            // LUI then ORI build the absolute target address in rx.
            const uint32_t target = landing(k + 4), to = base_ + 4u * target;
            // The second test always holds, since pointer registers come only from 1 to 30.
            const uint32_t rx = rng_.percent(25) && !(pointers_ & bit(31)) ? 31u : scratch(pointers_);
            words_[k] = iType(15, 0, rx, to >> 16);
            words_[k + 1] = iType(13, rx, rx, to & 0xFFFFu);
            const bool link = rng_.percent(50);
            if (link) {
                // rd is never 0 and never rx, which avoids the JALR forms the header excludes.
                uint32_t rd = rng_.percent(50) ? 31u : scratch(pointers_);
                while (rd == rx) rd = scratch(pointers_);
                words_[k + 2] = rType(9, rx, 0, rd);
            } else {
                words_[k + 2] = rType(8, rx, 0, 0);
            }
            pairPending_ = false;
            // Redraws the slot while the pair would be JR r31 followed by ADDIU with rs 0 and rt
            // 0, which is an import-stub word pair.
            do words_[k + 3] = plainAt(k + 3, pointers_, true, {target});
            while (words_[k + 2] == 0x03E00008u && (words_[k + 3] >> 16) == 0x2400u);
            pairPending_ = false;
            break;
        }
        case Kind::DivideSetup: {
            // The divisor must not be one just loaded, because the ORI at k reads it.
            uint32_t divisor = scratch(pointers_);
            while (forbidden_[k] & bit(divisor)) divisor = scratch(pointers_);
            // Setting the low bit makes the divisor nonzero whatever the register held before.
            words_[k] = iType(13, divisor, divisor, immediate() | 1u);
            words_[k + 1] = rType(rng_.percent(50) ? 26 : 27, source(k + 1), divisor, 0);
            pairPending_ = false;
            break;
        }
        case Kind::LoopInit: {
            // The guarded mask stops the body and the delay slot from writing the counter or any
            // pointer.
            const uint32_t counter = scratch(pointers_), guarded = pointers_ | bit(counter);
            uint32_t end = k + 1;
            while (end < kinds_.size() && kinds_[end] == Kind::Interior) ++end;
            const uint32_t body = end - k - 4;
            // The counter starts at 1 to 4, so the body runs that many times.
            words_[k] = iType(9, 0, counter, rng_.range(1, 4));
            pairPending_ = false;
            for (uint32_t i = 1; i <= body; ++i) words_[k + i] = plainAt(k + i, guarded, true, {k + i + 1});
            pairPending_ = false;
            // Subtracts 1 (the immediate 0xFFFF) from the counter.
            words_[k + body + 1] = iType(9, counter, counter, 0xFFFFu);
            // The only backward branch: with body 2 the BNE sits at k + 4, its offset is -4 from
            // the slot at k + 5, and it returns to k + 1.
            words_[k + body + 2] = iType(5, counter, 0, (k + 1) - (k + body + 3));
            // With loads false the slot holds no load, so no load delay reaches across the back
            // edge or the exit.
            words_[k + body + 3] = plainAt(k + body + 3, guarded, false, {});
            pairPending_ = false;
            break;
        }
        case Kind::Slot:
        case Kind::Interior: break;
        }
        (void)address;
    }

    Rng rng_;
    uint32_t base_ = 0;
    uint32_t pointers_ = 0;
    // The pointer registers in ascending order, sampled by pointer().
    std::vector<uint32_t> pointerList_;
    std::vector<Kind> kinds_;
    std::vector<uint32_t> words_;
    // Per word, a bitmask of registers that this word must not read because the word before it
    // loads them.
    std::vector<uint32_t> forbidden_;
    // Set after an LWL or LWR whose other half may follow; the four fields record the first half's
    // opcode, rt, base and offset.
    bool pairPending_ = false;
    uint32_t pairOpcode_ = 0, pairRegister_ = 0, pairBase_ = 0, pairOffset_ = 0;
};

// Prints an eight-digit C++ literal such as 0x00010000u, which fits the buffer.
std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08Xu", value);
    return text;
}

// Leaves an identical file untouched, so its timestamp stays and build tools do not recompile it.
// Returns true in that case as well.
bool writeIfChanged(const std::filesystem::path& path, const std::string& text)
{
    std::ifstream existing(path, std::ios::binary);
    if (existing) {
        std::ostringstream old;
        old << existing.rdbuf();
        if (old.str() == text) return true;
    }
    // Writing to a temporary file and then renaming it keeps the path from ever holding partial
    // text.
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            std::cerr << "generate_corpus: cannot write " << temporary << "\n";
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) std::cerr << "generate_corpus: cannot write " << path << ": " << error.message() << "\n";
    return !error;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: generate_corpus OUTPUT_DIR PARTS PROGRAMS_PER_PART\n";
        return 1;
    }
    const std::filesystem::path output = argv[1];
    // std::stoul throws on text that is not a number.
    const uint32_t parts = static_cast<uint32_t>(std::stoul(argv[2]));
    const uint32_t perPart = static_cast<uint32_t>(std::stoul(argv[3]));
    std::filesystem::create_directories(output);

    // The index declares each part array with its size and collects them in kCorpusParts.
    std::string index = "// Generated by generate_corpus.\n#include \"tests/ioplift/corpus/corpus.h\"\n\n"
                        "namespace verdax::ioplift::corpus {\n\n";
    for (uint32_t part = 0; part < parts; ++part)
        index += "extern const CorpusProgram kPart" + std::to_string(part) + "[" + std::to_string(perPart) + "];\n";
    index += "\nconst CorpusPart kCorpusParts[] = {\n";
    for (uint32_t part = 0; part < parts; ++part)
        index += "    {kPart" + std::to_string(part) + ", " + std::to_string(perPart) + "},\n";
    index += "};\nconst size_t kCorpusPartCount = " + std::to_string(parts) + ";\n\n}  // namespace verdax::ioplift::corpus\n";
    if (!writeIfChanged(output / "corpus_index.cc", index)) return 1;

    std::string fixed = "// Generated by generate_corpus.\n#include \"tests/ioplift/corpus/corpus.h\"\n\n"
                        "#include <cstdint>\n#include <cstring>\n\n";
    std::string fixedTable = "namespace verdax::ioplift::corpus {\n\nconst CompiledFixed kCompiledFixed[] = {\n";
    const auto programs = verdax::ioplift::fixed::fixedPrograms();
    for (const auto& program : programs) {
        const std::string name = program.name;
        verdax::ioplift::ModuleText module{name, program.base, program.words};
        // Each translation sits in its own namespace, so names that are the same in different
        // programs do not collide.
        fixed += "namespace fixed_" + name + " {\n" + verdax::ioplift::translateModule(module) + "}\n\n";
        // The table expects the translation to define iopn_run_<name> inside that namespace.
        fixedTable += "    {\"" + name + "\", &::fixed_" + name + "::iopn_run_" + name + "},\n";
    }
    fixedTable += "};\nconst size_t kCompiledFixedCount = " + std::to_string(programs.size()) +
                  ";\n\n}  // namespace verdax::ioplift::corpus\n";
    if (!writeIfChanged(output / "fixed_programs.cc", fixed + fixedTable)) return 1;

    for (uint32_t part = 0; part < parts; ++part) {
        std::string text = "// Generated by generate_corpus.\n#include \"tests/ioplift/corpus/corpus.h\"\n\n"
                           "#include <cstdint>\n#include <cstring>\n\n";
        std::string table = "namespace verdax::ioplift::corpus {\n\n";
        std::string entries;
        for (uint32_t i = 0; i < perPart; ++i) {
            const uint32_t number = part * perPart + i;
            const std::string name = "p" + std::to_string(number);
            // The seed depends only on the program's overall number, so a program's content does
            // not depend on how the corpus is split into parts.
            ProgramGenerator generator(0x5EED0000ull + number);
            const Generated program = generator.generate();
            verdax::ioplift::ModuleText module{name, program.base, program.words};
            text += "namespace corpus_" + name + " {\n" + verdax::ioplift::translateModule(module) + "}\n\n";
            table += "const uint32_t kWords_" + name + "[] = {";
            // Eight words per line.
            for (size_t w = 0; w < program.words.size(); ++w) table += (w % 8 ? " " : "\n    ") + hex(program.words[w]) + ",";
            table += "\n};\nconst uint32_t kRegisters_" + name + "[] = {";
            for (size_t r = 0; r < 34; ++r) table += (r % 8 ? " " : "\n    ") + hex(program.registers[r]) + ",";
            table += "\n};\n";
            entries += "    {\"" + name + "\", " + hex(program.base) + ", kWords_" + name + ", " +
                       std::to_string(program.words.size()) + "u, &::corpus_" + name + "::iopn_run_" + name +
                       ", kRegisters_" + name + "},\n";
        }
        // A const array at namespace scope would have internal linkage; the extern declaration
        // before it gives it external linkage, so corpus_index.cc can refer to it.
        text += table + "\nextern const CorpusProgram kPart" + std::to_string(part) + "[" + std::to_string(perPart) +
                "];\nconst CorpusProgram kPart" + std::to_string(part) + "[" + std::to_string(perPart) + "] = {\n" +
                entries + "};\n\n}  // namespace verdax::ioplift::corpus\n";
        if (!writeIfChanged(output / ("corpus_" + std::to_string(part) + ".cc"), text)) return 1;
    }
    return 0;
}
