// Writes the corpus of lifted functions that the VU tests compile against the runtime stand-in: hand
// programs with known results and random valid microprograms, each lifted with and without static
// regions, for VU1 and VU0. Usage: vu_corpus_gen OUTPUT_DIR PARTS
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/vu1lift/vu_asm.h"
#include "vu1lift/decode.h"
#include "vu1lift/lifted_header.h"
#include "vu1lift/vu1_translator.h"

using namespace vuasm;
namespace lift = verdax::vu1lift;

namespace {

struct Source {
    std::string name;
    Program program;
    uint32_t entry = 0;
    bool vu0 = false;
};

Program ended(Program p) {
    p.pair(NOP(), withE(NOPu())).pair(NOP());
    return p;
}

// Programs whose results the tests check by hand.
std::vector<Source> handPrograms() {
    std::vector<Source> sources;

    // vf3 = vf1 + vf2, vf4 = vf1 * vf2, vf5 = vf1 * vf2.x + vf1 * vf2.w, stored at quadword 0 and 1.
    Program arith;
    arith.pair(NOP(), up("ADD", XYZW, 3, 1, 2))
        .pair(NOP(), up("MUL", XYZW, 4, 1, 2))
        .pair(NOP(), ups("MULAx", XYZW, 1, 2))
        .pair(NOP(), up("MADDw", XYZW, 5, 1, 2))
        .pair(SQ(XYZW, 3, 0, 0))
        .pair(SQ(XYZW, 4, 0, 1));
    sources.push_back({"arith_add_mul", ended(arith)});

    // Three times vf1 += vf2, counted down in vi1.
    Program loop;
    loop.pair(IADDIU(1, 0, 3))
        .pair(IADDI(1, 1, -1), up("ADD", XYZW, 1, 1, 2))  // 0008 loop head
        .pair(NOP())
        .pair(IBNE(1, 0, loop.to(0x0008)))
        .pair(NOP());
    sources.push_back({"arith_loop", ended(loop)});

    // q = vf1.x / vf2.y, then vf3 = vf1 * q; the I register scales vf1 into vf4.
    Program div;
    div.pair(DIV(1, lx, 2, ly)).pair(WAITQ()).pair(NOP(), up("MULq", XYZW, 3, 1));
    div.pair(0x40000000u, withI(NOPu())).pair(NOP(), up("MULi", XYZW, 4, 1));
    sources.push_back({"arith_div", ended(div)});

    // A subroutine that adds vf2 to vf1, called twice through BAL vi15 and JR vi15.
    Program calls;
    calls.pair(BAL(15, calls.to(0x0100))).pair(NOP());
    calls.pair(BAL(15, calls.to(0x0100))).pair(NOP());
    calls.pair(NOP(), withE(NOPu())).pair(NOP());
    calls.org(0x0100).pair(NOP(), up("ADD", XYZW, 1, 1, 2)).pair(JR(15)).pair(NOP());
    sources.push_back({"arith_calls", calls});

    // SUB to zero sets the zero flags, FMAND reads them four pairs later; FCAND sees the CLIP judgement.
    Program flags;
    flags.pair(IADDIU(1, 0, 0x7FFF), up("SUB", XYZW, 3, 1, 1));
    flags.pair(NOP()).pair(NOP()).pair(NOP()).pair(FMAND(2, 1));
    flags.pair(NOP(), ups("CLIP", XYZ, 1, 2)).pair(FCAND(0x01));
    sources.push_back({"arith_flags", ended(flags)});

    // VU0 memory: load quadword 1, add vf2, store to quadword 2; the integer walk through LQI/ISW.
    Program vu0(4096);
    vu0.pair(IADDIU(2, 0, 1)).pair(LQI(XYZW, 6, 2)).pair(NOP(), up("ADD", XYZW, 7, 6, 2));
    vu0.pair(SQ(XYZW, 7, 0, 2)).pair(ISW(X, 2, 0, 3));
    sources.push_back({"arith_vu0", ended(vu0), 0, true});

    // Each conditional branch kind, taken and not, with vi1 = 5 and vi2 = -3; counted in vi3.
    Program branches;
    branches.pair(IADDIU(1, 0, 5)).pair(ISUBIU(2, 0, 3));
    const std::vector<std::function<uint32_t(int32_t)>> kinds = {
        [](int32_t o) { return IBEQ(1, 1, o); },  [](int32_t o) { return IBNE(1, 2, o); },
        [](int32_t o) { return IBLTZ(2, o); },    [](int32_t o) { return IBGTZ(1, o); },
        [](int32_t o) { return IBLEZ(2, o); },    [](int32_t o) { return IBGEZ(1, o); },
        [](int32_t o) { return IBLTZ(1, o); },    [](int32_t o) { return IBEQ(1, 2, o); },
    };
    for (const auto& kind : kinds) {
        // taken: skip the increment of vi4; not taken: count in vi4. The delay slot always counts vi3.
        const uint32_t skip = branches.pc + 24;
        branches.pair(kind(branches.to(skip))).pair(IADDI(3, 3, 1)).pair(IADDI(4, 4, 1));
    }
    branches.pair(B(branches.to(branches.pc + 24))).pair(NOP()).pair(IADDI(4, 4, 8));
    sources.push_back({"arith_branches", ended(branches)});

    // XGKICK, FCSET/FCOR/FCGET, MFIR/MTIR and the integer memory forms in one program.
    Program misc;
    misc.pair(FCSET(0x000FC0)).pair(FCOR(0xFFF03F)).pair(FCGET(5));
    misc.pair(IADDIU(6, 0, 0x1234)).pair(MFIR(XYZW, 8, 6)).pair(NOP()).pair(NOP()).pair(NOP()).pair(NOP());
    misc.pair(MTIR(7, 8, lz)).pair(ISWR(XYZW, 6, 0)).pair(ILWR(W, 9, 0)).pair(XGKICK(6)).pair(XTOP(10));
    sources.push_back({"arith_misc", ended(misc)});
    return sources;
}

// Corner shapes of control flow and pair semantics, run by the tests with their inputs.
std::vector<Source> cornerPrograms() {
    std::vector<Source> sources;

    // A branch into the delay slot of B: with vi1 = 0 the IBEQ runs the slot and the ADD after it; else B
    // runs with that slot and ends at 0x0050.
    Program slot;
    slot.pair(IBEQ(1, 0, slot.to(0x0028)))  // 0000
        .pair(NOP())                        // 0008
        .pair(NOP())                        // 0010
        .pair(NOP())                        // 0018
        .pair(B(slot.to(0x0050)))           // 0020
        .pair(IADDI(2, 2, 1))               // 0028 B's delay slot, counted in vi2
        .pair(NOP(), up("ADD", XYZW, 3, 1, 2))
        .pair(NOP(), withE(NOPu()))
        .pair(NOP());
    slot.org(0x0050).pair(NOP(), withE(NOPu())).pair(NOP());
    sources.push_back({"corner_branch_slot_entry", slot});

    // A branch into the delay slot of an E-bit pair: entered on its own, the slot runs on to the MUL.
    Program ebit;
    ebit.pair(IBEQ(1, 0, ebit.to(0x0018)))               // 0000
        .pair(NOP())                                     // 0008
        .pair(NOP(), withE(NOPu()))                      // 0010
        .pair(IADDI(2, 2, 1), up("ADD", XYZW, 3, 1, 2))  // 0018 the E bit's delay slot
        .pair(NOP(), up("MUL", XYZW, 4, 1, 2))           // 0020
        .pair(NOP(), withE(NOPu()))                      // 0028
        .pair(NOP());
    sources.push_back({"corner_ebit_slot_entry", ebit});

    // FMAND of the MAC flags with vi1 = -1, then IBLTZ on the result: taken skips the count in vi3.
    Program fmand;
    fmand.pair(ISUBIU(1, 0, 1)).pair(FMAND(2, 1)).pair(NOP());
    fmand.pair(IBLTZ(2, fmand.to(fmand.pc + 24))).pair(NOP()).pair(IADDI(3, 3, 1));
    sources.push_back({"corner_fmand_sign", ended(fmand)});

    // Both halves of a pair write one VF register: MOVE, LQI, LQD, LQ and MFIR beside an upper operation.
    Program same;
    same.pair(MOVE(XYZW, 5, 6), up("ADD", XYZW, 5, 1, 2));
    same.pair(LQI(XYZW, 7, 10), up("ADD", XYZW, 7, 1, 2));
    same.pair(LQD(XYZW, 8, 11), up("MUL", XYZW, 8, 1, 2));
    same.pair(LQ(XYZW, 9, 0, 1), up("SUB", X | Y, 9, 1, 2));
    same.pair(MFIR(XYZW, 12, 10), ups("ABS", XYZW, 2, 12));
    sources.push_back({"corner_same_vf", ended(same)});

    // The end of micro memory, VU0 and VU1: an E bit in the last pair (its delay slot is pair 0), in the
    // pair before it, plain flow from the last pair to the first, and a branch in the last pair.
    for (const bool vu0 : {true, false}) {
        const uint32_t last = vu0 ? 0x0FF8 : 0x3FF8;
        const std::string unit = vu0 ? "vu0" : "vu1";
        Program eLast(vu0 ? 4096 : 16384);
        eLast.org(last - 8).pair(NOP(), up("ADD", XYZW, 3, 1, 2)).pair(NOP(), withE(up("MUL", XYZW, 4, 1, 2)));
        eLast.org(0).pair(IADDI(2, 2, 1), up("SUB", XYZW, 5, 1, 2));
        sources.push_back({"corner_wrap_e_last_" + unit, eLast, last - 8, vu0});

        Program eBefore(vu0 ? 4096 : 16384);
        eBefore.org(last - 8).pair(NOP(), withE(up("ADD", XYZW, 3, 1, 2))).pair(NOP(), up("MUL", XYZW, 4, 1, 2));
        sources.push_back({"corner_wrap_e_before_last_" + unit, eBefore, last - 8, vu0});

        Program plain(vu0 ? 4096 : 16384);
        plain.org(last - 8).pair(NOP(), up("ADD", XYZW, 3, 1, 2)).pair(NOP(), up("MUL", XYZW, 4, 1, 2));
        plain.org(0).pair(NOP(), withE(up("SUB", XYZW, 5, 1, 2))).pair(IADDI(2, 2, 1));
        sources.push_back({"corner_wrap_plain_" + unit, plain, last - 8, vu0});

        // vi1 = 0: taken to 0x0040 after the slot; otherwise on to 0x0008. The slot counts in vi2.
        Program branch(vu0 ? 4096 : 16384);
        branch.org(last).pair(IBEQ(1, 0, branch.to(0x0040)), up("ADD", XYZW, 3, 1, 2));
        branch.org(0).pair(IADDI(2, 2, 1)).pair(NOP(), withE(up("MUL", XYZW, 4, 1, 2))).pair(NOP());
        branch.org(0x0040).pair(NOP(), withE(up("SUB", XYZW, 5, 1, 2))).pair(NOP());
        sources.push_back({"corner_wrap_branch_" + unit, branch, last, vu0});
    }

    // A call from the last VU1 pair: its delay slot is pair 0, and the subroutine returns to pair 1.
    Program call;
    call.org(0x3FF8).pair(BAL(15, call.to(0x0100)), up("ADD", XYZW, 3, 1, 2));
    call.org(0).pair(IADDI(2, 2, 1)).pair(NOP(), withE(up("SUB", XYZW, 5, 1, 2))).pair(NOP());
    call.org(0x0100).pair(NOP(), up("MUL", XYZW, 4, 1, 2)).pair(JR(15)).pair(NOP());
    sources.push_back({"corner_wrap_call_vu1", call, 0x3FF8});

    // Entered at pair 0, which is also the delay slot of the E bit in the last pair: vi1 != 0 takes the
    // long way round through the last pairs and runs pair 0 a second time as that delay slot.
    Program round(4096);
    round
        .pair(IADDI(2, 2, 1))                          // 0000
        .pair(IBNE(1, 0, round.to(0x0FF0)))            // 0008
        .pair(NOP())                                   // 0010
        .pair(NOP(), withE(up("MUL", XYZW, 4, 1, 2)))  // 0018
        .pair(NOP());                                  // 0020
    round.org(0x0FF0).pair(NOP(), up("SUB", XYZW, 5, 1, 2)).pair(NOP(), withE(NOPu()));
    sources.push_back({"corner_wrap_entry_slot_vu0", round, 0, true});
    return sources;
}

// ---- random valid microprograms -----------------------------------------------------------------

struct Random {
    std::mt19937 rng;
    uint32_t below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); }
    uint32_t vf() { return below(32); }
    uint32_t vi() { return below(16); }
    uint32_t dest() { return below(16); }
    int32_t imm(int32_t span) { return static_cast<int32_t>(below(2 * span + 1)) - span; }
};

uint32_t randomUpper(Random& r) {
    static const char* const normal[] = {
        "ADDx", "ADDy", "ADDz", "ADDw", "SUBx", "SUBy", "SUBz", "SUBw", "MADDx", "MADDy", "MADDz", "MADDw",
        "MSUBx", "MSUBy", "MSUBz", "MSUBw", "MAXx", "MAXy", "MAXz", "MAXw", "MINIx", "MINIy", "MINIz", "MINIw",
        "MULx", "MULy", "MULz", "MULw", "MULq", "MAXi", "MULi", "MINIi", "ADDq", "MADDq", "ADDi", "MADDi",
        "SUBq", "MSUBq", "SUBi", "MSUBi", "ADD", "MADD", "MUL", "MAX", "SUB", "MSUB", "OPMSUB", "MINI"};
    static const char* const special[] = {
        "ADDAx", "SUBAy", "MADDAz", "MSUBAw", "MULAx", "MULAq", "MULAi", "ADDAq", "MADDAq", "ADDAi", "MADDAi",
        "SUBAq", "MSUBAq", "SUBAi", "MSUBAi", "ADDA", "MADDA", "MULA", "SUBA", "MSUBA", "OPMULA", "NOP",
        "ITOF0", "ITOF4", "FTOI0", "FTOI4", "ABS", "CLIP"};
    if (r.below(3) == 0) return ups(special[r.below(std::size(special))], r.dest(), r.vf(), r.vf());
    return up(normal[r.below(std::size(normal))], r.dest(), r.vf(), r.vf(), r.vf());
}

uint32_t randomLower(Random& r, bool vu0) {
    switch (r.below(vu0 ? 33 : 36)) {
        case 0: return LQ(r.dest(), r.vf(), r.vi(), r.imm(20));
        case 1: return SQ(r.dest(), r.vf(), r.vi(), r.imm(20));
        case 2: return ILW(r.dest(), r.vi(), r.vi(), r.imm(20));
        case 3: return ISW(r.dest(), r.vi(), r.vi(), r.imm(20));
        case 4: return IADDIU(r.vi(), r.vi(), r.below(0x8000));
        case 5: return ISUBIU(r.vi(), r.vi(), r.below(0x8000));
        case 6: return FCSET(r.below(1u << 24));
        case 7: return FCAND(r.below(1u << 24));
        case 8: return FCOR(r.below(1u << 24));
        case 9: return FSAND(r.vi(), r.below(1u << 12));
        case 10: return FMAND(r.vi(), r.vi());
        case 11: return FCGET(r.vi());
        case 12: return IADD(r.vi(), r.vi(), r.vi());
        case 13: return ISUB(r.vi(), r.vi(), r.vi());
        case 14: return IAND(r.vi(), r.vi(), r.vi());
        case 15: return IOR(r.vi(), r.vi(), r.vi());
        case 16: return IADDI(r.vi(), r.vi(), r.imm(15));
        case 17: return MOVE(r.dest(), r.vf(), r.vf());
        case 18: return MR32(r.dest(), r.vf(), r.vf());
        case 19: return LQI(r.dest(), r.vf(), r.vi());
        case 20: return SQI(r.dest(), r.vf(), r.vi());
        case 21: return LQD(r.dest(), r.vf(), r.vi());
        case 22: return SQD(r.dest(), r.vf(), r.vi());
        case 23: return DIV(r.vf(), Lane(r.below(4)), r.vf(), Lane(r.below(4)));
        case 24: return WAITQ();
        case 25: return MTIR(r.vi(), r.vf(), Lane(r.below(4)));
        case 26: return MFIR(r.dest(), r.vf(), r.vi());
        case 27: return ILWR(r.dest(), r.vi(), r.vi());
        case 28: return ISWR(r.dest(), r.vi(), r.vi());
        case 29:
        case 30:
        case 31:
        case 32: return NOP();
        case 33: return XTOP(r.vi());
        case 34: return XITOP(r.vi());
        default: return XGKICK(r.vi());
    }
}

// Straight code with forward conditional branches only, so every run ends.
Program randomProgram(Random& r, bool vu0) {
    Program p(vu0 ? 4096 : 16384);
    const uint32_t pairs = 8 + r.below(14);
    std::vector<bool> branch(pairs, false);
    for (uint32_t i = 0; i + 4 < pairs; ++i)
        if ((i == 0 || !branch[i - 1]) && r.below(6) == 0) branch[i] = true;
    for (uint32_t i = 0; i + 2 < pairs; ++i) {
        const bool slot = i > 0 && branch[i - 1];
        if (branch[i] && !slot) {
            const uint32_t target = i + 2 + r.below(pairs - 2 - (i + 2));
            const int32_t offset = static_cast<int32_t>(target) - static_cast<int32_t>(i) - 1;
            const uint32_t is = r.vi(), it = r.vi();
            const uint32_t kinds[] = {IBEQ(it, is, offset), IBNE(it, is, offset), IBLTZ(is, offset), IBGTZ(is, offset),
                                      IBLEZ(is, offset),    IBGEZ(is, offset),    B(offset)};
            p.pair(kinds[r.below(7)], randomUpper(r));
            continue;
        }
        if (r.below(8) == 0) {
            const float constant = static_cast<float>(r.imm(1000)) / 8.0f;
            uint32_t bits;
            std::memcpy(&bits, &constant, sizeof bits);
            p.pair(bits, withI(randomUpper(r)));
        } else {
            p.pair(randomLower(r, vu0), randomUpper(r));
        }
    }
    return ended(p);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vu_corpus_gen OUTPUT_DIR PARTS\n");
        return 1;
    }
    const std::string dir = argv[1];
    const int parts = std::atoi(argv[2]);
    std::vector<Source> sources = handPrograms();
    for (Source& source : cornerPrograms()) sources.push_back(std::move(source));
    Random r{std::mt19937(20261213)};
    for (int n = 0; n < 28; ++n) sources.push_back({"random_vu1_" + std::to_string(n), randomProgram(r, false)});
    for (int n = 0; n < 10; ++n) sources.push_back({"random_vu0_" + std::to_string(n), randomProgram(r, true), 0, true});

    std::vector<std::string> texts(parts), tables(parts);
    int next = 0;
    for (const auto& source : sources) {
        for (bool regions : {true, false}) {
            const std::string name = source.name + (regions ? "" : "_nostatic");
            std::string text;
            try {
                lift::Vu0ModeScope mode(source.vu0);
                text = lift::translateSegment(source.program.image, source.entry, name, regions);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "vu_corpus_gen: %s: %s\n", name.c_str(), e.what());
                return 1;
            }
            texts[next] += "\n\n" + text;
            tables[next] += "    {\"" + name + "\", " + name + ", " + (source.vu0 ? "true" : "false") + "},\n";
            next = (next + 1) % parts;
        }
    }
    for (int part = 0; part < parts; ++part) {
        const std::string path = dir + "/vu_corpus_" + std::to_string(part) + ".cc";
        // Binary: a Windows build would write "\r\n" line ends, and the corpus is to be the same on both systems.
        std::ofstream out(path, std::ios::binary);
        out << lift::liftedSourceHeader() << texts[part] << "\n\n#include \"tests/vu1lift/corpus/corpus.h\"\n\n"
            << "static const CorpusEntry kEntries[] = {\n" << tables[part] << "};\n"
            << "static const CorpusPart kPart(kEntries, sizeof kEntries / sizeof kEntries[0]);\n";
        if (!out) {
            std::fprintf(stderr, "vu_corpus_gen: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
