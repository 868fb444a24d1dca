// Runs the lifted corpus (compiled at build time against the runtime stand-in) and checks the results
// of the hand programs against hand computation.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <cstring>
#include <vector>

#include "tests/vu1lift/corpus/corpus.h"

namespace {

using Vec = std::array<float, 4>;

// One run of a lifted program: a zero-filled 16384-byte data memory plus a vl::Run whose mem the
// constructor points at that buffer, so each test builds a fresh Machine rather than reusing one.
struct Machine {
    std::vector<uint8_t> memory = std::vector<uint8_t>(16384, 0);
    vl::Run run;
    Machine() { run.mem = memory.data(); }
    // Copies all four floats, 16 bytes, into vf[reg], so every lane is overwritten including w.
    void set(int reg, Vec v) { std::memcpy(run.st.vf[reg], v.data(), sizeof v); }
    Vec vf(int reg) const {
        Vec v;
        std::memcpy(v.data(), run.st.vf[reg], sizeof v);
        return v;
    }
    // Reads quadword index as the 16 bytes starting at 16 * index, so index 2 covers bytes 32 to
    // 47; the 16384-byte memory holds quadwords 0 to 1023.
    Vec quadword(int index) const {
        Vec v;
        std::memcpy(v.data(), memory.data() + 16 * index, sizeof v);
        return v;
    }
    // ASSERT_NE inside a void helper returns only from call, so a name missing from the corpus
    // records a fatal failure and skips running it; a found entry must also finish without setting
    // run.declined.
    void call(const char* name) {
        const CorpusEntry* entry = findCorpusEntry(name);
        ASSERT_NE(entry, nullptr) << name;
        entry->fn(run);
        EXPECT_FALSE(run.declined) << name;
    }
};

// Both forms of a hand program, with and without static regions, must agree.
template <class Check>
void bothForms(const std::string& name, const std::function<void(Machine&)>& setUp, const Check& check) {
    // Each form gets its own Machine, so registers or memory written by the first form cannot make
    // the second form pass; setUp runs before the call and check after it.
    for (const std::string& form : {name, name + "_nostatic"}) {
        SCOPED_TRACE(form);
        Machine m;
        setUp(m);
        m.call(form.c_str());
        check(m);
    }
}

}  // namespace

// Requires at least 90 registered entries and runs each from a fresh Machine with nothing set, so
// every program must finish without declining, count at least one cycle and leave vf0 at (0,0,0,1)
// and vi0 at 0.
TEST(VuCorpus, EveryLiftedFunctionRunsOnAZeroState) {
    ASSERT_GE(corpusEntries().size(), 90u);
    for (const CorpusEntry& entry : corpusEntries()) {
        SCOPED_TRACE(entry.name);
        Machine m;
        EXPECT_NO_THROW(entry.fn(m.run));
        EXPECT_FALSE(m.run.declined);
        EXPECT_GT(m.run.cycle, 0u);
        EXPECT_EQ(m.vf(0), (Vec{0, 0, 0, 1}));
        EXPECT_EQ(m.run.st.vi[0], 0);
        // A second call reuses the validated timing table.
        EXPECT_NO_THROW(entry.fn(m.run));
    }
}

TEST(VuCorpus, AddsAndMultiplies) {
    bothForms(
        "arith_add_mul",
        [](Machine& m) {
            m.set(1, {1, 2, 3, 4});
            m.set(2, {5, 6, 7, 8});
        },
        [](Machine& m) {
            EXPECT_EQ(m.vf(3), (Vec{6, 8, 10, 12}));
            EXPECT_EQ(m.vf(4), (Vec{5, 12, 21, 32}));
            // Lane x is 1*5 + 1*8 = 13: vf1 times vf2.x (5) accumulated, plus vf1 times vf2.w (8).
            EXPECT_EQ(m.vf(5), (Vec{1 * 5 + 1 * 8, 2 * 5 + 2 * 8, 3 * 5 + 3 * 8, 4 * 5 + 4 * 8}));
            // Quadwords 0 and 1 must hold the same sum and product that vf3 and vf4 hold.
            EXPECT_EQ(m.quadword(0), (Vec{6, 8, 10, 12}));
            EXPECT_EQ(m.quadword(1), (Vec{5, 12, 21, 32}));
            EXPECT_EQ(m.run.st.pc, 0x0040u);
            // MADDw waits for the accumulator of MULAx, the stores wait for ADD and MUL.
            EXPECT_GE(m.run.cycle, 8u);
        });
}

TEST(VuCorpus, LoopsAndSubroutines) {
    bothForms(
        "arith_loop",
        [](Machine& m) {
            m.set(1, {1, 1, 1, 1});
            m.set(2, {0.5f, 1, 2, -3});
        },
        [](Machine& m) {
            // Each lane moved by exactly three times vf2: x is 1 + 3*0.5 = 2.5 and w is 1 + 3*(-3)
            // = -8, with vi1 at 0 when the loop ends.
            EXPECT_EQ(m.vf(1), (Vec{2.5f, 4, 7, -8}));
            EXPECT_EQ(m.run.st.vi[1], 0);
        });
    bothForms(
        "arith_calls", [](Machine& m) { m.set(2, {1, 2, 3, 4}); },
        [](Machine& m) {
            // vf1 ends at twice vf2, lane by lane.
            EXPECT_EQ(m.vf(1), (Vec{2, 4, 6, 8}));
            EXPECT_EQ(m.run.st.vi[15], 4) << "the second call links to the pair after its delay slot";
        });
    bothForms(
        "arith_branches", [](Machine&) {},
        [](Machine& m) {
            // The existing list names six taken and two untaken branches, so one delay slot per
            // branch gives 8.
            EXPECT_EQ(m.run.st.vi[3], 8) << "every delay slot runs";
            // Taken: IBEQ 5==5, IBNE 5!=-3, IBLTZ -3, IBGTZ 5, IBLEZ -3, IBGEZ 5; not taken: IBLTZ 5, IBEQ 5==-3.
            EXPECT_EQ(m.run.st.vi[4], 2);
        });
}

TEST(VuCorpus, DivisionIRegisterFlagsAndClip) {
    bothForms(
        "arith_div",
        [](Machine& m) {
            m.set(1, {6, 1, 2, 3});
            m.set(2, {0, 3, 0, 0});
        },
        [](Machine& m) {
            // Q is vf1.x / vf2.y = 6 / 3 = 2, and both vf3 and vf4 are vf1 scaled by 2, so they
            // share the expected {12, 2, 4, 6}.
            EXPECT_EQ(m.run.st.q, 2.0f);
            EXPECT_EQ(m.vf(3), (Vec{12, 2, 4, 6}));
            EXPECT_EQ(m.run.st.i, 2.0f);
            EXPECT_EQ(m.vf(4), (Vec{12, 2, 4, 6}));
            EXPECT_GE(m.run.cycle, 7u) << "WAITQ waits for the division";
        });
    bothForms(
        "arith_flags",
        [](Machine& m) {
            m.set(1, {3, -1, 0, 2});
            m.set(2, {0, 0, 0, 2});
        },
        [](Machine& m) {
            EXPECT_EQ(m.run.st.vi[2], 0x000F) << "zero flags of all four lanes";
            // The same four-bit pattern must also show in the low bits of mac, and bit 0 of status
            // must be set.
            EXPECT_EQ(m.run.st.mac & 0xF, 0xFu);
            EXPECT_EQ(m.run.st.status & 1u, 1u);
            EXPECT_EQ(m.run.st.clip & 0x3F, 0x01u) << "x = 3 is above +|w| = 2";
            EXPECT_EQ(m.run.st.vi[1], 1) << "FCAND sees that judgement";
        });
}

TEST(VuCorpus, Vu0MemoryAndMiscellaneous) {
    bothForms(
        "arith_vu0",
        [](Machine& m) {
            m.set(2, {1, 1, 1, 1});
            // Puts 10, 20, 30, 40 in quadword 1, bytes 16 to 31, for the program to load into vf6.
            const float q1[4] = {10, 20, 30, 40};
            std::memcpy(m.memory.data() + 16, q1, sizeof q1);
        },
        [](Machine& m) {
            EXPECT_EQ(m.vf(6), (Vec{10, 20, 30, 40}));
            // vf7 is vf6 plus the all-ones vf2, and that sum is also stored to quadword 2.
            EXPECT_EQ(m.vf(7), (Vec{11, 21, 31, 41}));
            EXPECT_EQ(m.quadword(2), (Vec{11, 21, 31, 41}));
            EXPECT_EQ(m.run.st.vi[2], 2) << "LQI increments its address register";
            uint32_t word;
            // Reads the first 32-bit word of quadword 3, bytes 48 to 51, which must hold 2.
            std::memcpy(&word, m.memory.data() + 3 * 16, 4);
            EXPECT_EQ(word, 2u);
        });
    bothForms(
        "arith_misc", [](Machine& m) { m.run.st.top = 0x123; },
        [](Machine& m) {
            EXPECT_EQ(m.run.st.vi[1], 1) << "FCOR: clip | mask covers all 24 bits";
            EXPECT_EQ(m.run.st.vi[5], 0xFC0);
            EXPECT_EQ(m.run.st.vi[7], 0x1234) << "MFIR then MTIR round trip";
            EXPECT_EQ(m.run.st.vi[9], 0x1234) << "ISWR then ILWR round trip";
            EXPECT_EQ(m.run.st.vi[10], 0x123);
            EXPECT_EQ(m.run.kicks, 1u);
            EXPECT_EQ(m.run.lastKick, 0x234);
        });
}

TEST(VuCorpus, BranchesIntoDelaySlotsRunThePairsAfterThem) {
    // vf3 and vf4 start at all nines, so an expectation of untouched means that register was never
    // written on that path.
    const Vec v1{1, 2, 3, 4}, v2{10, 20, 30, 40}, sum{11, 22, 33, 44}, product{10, 40, 90, 160}, untouched{9, 9, 9, 9};
    // One row per program and vi1 value: expected vf3, vf4 and vi2 after the run, and the pc left
    // in st.pc.
    struct Case {
        const char* name;
        int32_t vi1;
        Vec vf3, vf4;
        int32_t vi2;
        uint32_t pc;
    } cases[] = {
        // IBEQ into B's delay slot runs the slot, then the ADD after it; B itself ends at 0x0050.
        {"corner_branch_slot_entry", 0, sum, untouched, 1, 0x0048},
        {"corner_branch_slot_entry", 1, untouched, untouched, 1, 0x0060},
        // IBEQ into an E bit's delay slot runs on to the MUL; through the E bit the program ends after the slot.
        {"corner_ebit_slot_entry", 0, sum, product, 1, 0x0038},
        {"corner_ebit_slot_entry", 1, sum, untouched, 1, 0x0020},
    };
    for (const auto& c : cases)
        bothForms(
            c.name,
            [&](Machine& m) {
                m.set(1, v1);
                m.set(2, v2);
                m.set(3, untouched);
                m.set(4, untouched);
                // vi1 is the only input that changes between the two rows of each program, so it
                // alone selects the path.
                m.run.st.vi[1] = c.vi1;
            },
            [&](Machine& m) {
                // Traces vi1 because both rows of a program share one name, and the name is
                // already traced by bothForms.
                SCOPED_TRACE(c.vi1);
                EXPECT_EQ(m.vf(3), c.vf3);
                EXPECT_EQ(m.vf(4), c.vf4);
                EXPECT_EQ(m.run.st.vi[2], c.vi2) << "the delay slot runs once";
                EXPECT_EQ(m.run.st.pc, c.pc);
            });
}

TEST(VuCorpus, FmandSignExtendsLikeEveryViWrite) {
    struct Case {
        uint32_t mac;
        int32_t vi2;
        int32_t counted;  // 0 when IBLTZ takes its branch over the count
    } cases[] = {{0x8000, -32768, 0}, {0x8421, -31711, 0}, {0x7FFF, 32767, 1}, {0x0081, 0x81, 1}, {0, 0, 1}};
    for (const auto& c : cases)
        bothForms(
            "corner_fmand_sign", [&](Machine& m) { m.run.st.mac = c.mac; },
            [&](Machine& m) {
                SCOPED_TRACE(c.mac);
                EXPECT_EQ(m.run.st.vi[2], c.vi2);
                EXPECT_EQ(m.run.st.vi[3], c.counted);
            });
}

TEST(VuCorpus, UpperResultStaysWhenBothHalvesWriteOneRegister) {
    bothForms(
        "corner_same_vf",
        [](Machine& m) {
            m.set(1, {1, 2, 3, 4});
            m.set(2, {-10, 20, -30, 40});
            m.set(6, {7, 7, 7, 7});
            // vf9 starts with 70 and 80 in z and w so the check can show that those lanes stay
            // unwritten.
            m.set(9, {0, 0, 70, 80});
            m.run.st.vi[10] = 2;
            m.run.st.vi[11] = 5;
            // Quadword q holds 100+q, 200+q, 300+q, 400+q, so any value that came from a load
            // would show up as one of these numbers.
            for (int q = 0; q < 8; ++q) {
                const float words[4] = {100.0f + q, 200.0f + q, 300.0f + q, 400.0f + q};
                std::memcpy(m.memory.data() + 16 * q, words, sizeof words);
            }
        },
        [](Machine& m) {
            // ADD result: vf1 + vf2, x is 1 + (-10) = -9.
            EXPECT_EQ(m.vf(5), (Vec{-9, 22, -27, 44})) << "ADD, not the MOVE beside it";
            EXPECT_EQ(m.vf(7), (Vec{-9, 22, -27, 44})) << "ADD, not the LQI beside it";
            // vi10 goes from 2 to 3 and vi11 from 5 to 4 even though the loaded values are
            // discarded.
            EXPECT_EQ(m.run.st.vi[10], 3) << "LQI still steps its address";
            EXPECT_EQ(m.vf(8), (Vec{-10, 40, -90, 160})) << "MUL, not the LQD beside it";
            EXPECT_EQ(m.run.st.vi[11], 4) << "LQD still steps its address";
            // x is 1 - (-10) = 11 and y is 2 - 20 = -18, so vf9 is vf1 minus vf2, while z and w
            // keep the 70 and 80 set above.
            EXPECT_EQ(m.vf(9), (Vec{11, -18, 70, 80})) << "SUB on x and y; the LQ beside it writes nothing";
            EXPECT_EQ(m.vf(12), (Vec{10, 20, 30, 40})) << "ABS, not the MFIR beside it";
        });
}

TEST(VuCorpus, SequentialFlowWrapsAtTheEndOfMicroMemory) {
    const Vec v1{1, 2, 3, 4}, v2{10, 20, 30, 40}, zero{0, 0, 0, 0};
    // difference is v1 - v2; vf3 to vf5 are not set in setUp, so a zero expectation depends on the
    // fresh Machine's starting registers and means that operation did not write the register.
    const Vec sum{11, 22, 33, 44}, product{10, 40, 90, 160}, difference{-9, -18, -27, -36};
    struct Case {
        std::string name;
        int32_t vi1;
        Vec vf3, vf4, vf5;
        int32_t vi2;
        uint32_t pc;
    } cases[] = {
        {"corner_wrap_e_last_vu0", 0, sum, product, difference, 1, 0x0008},
        {"corner_wrap_e_last_vu1", 0, sum, product, difference, 1, 0x0008},
        {"corner_wrap_e_before_last_vu0", 0, sum, product, zero, 0, 0x0000},
        {"corner_wrap_e_before_last_vu1", 0, sum, product, zero, 0, 0x0000},
        {"corner_wrap_plain_vu0", 0, sum, product, difference, 1, 0x0010},
        {"corner_wrap_plain_vu1", 0, sum, product, difference, 1, 0x0010},
        {"corner_wrap_branch_vu0", 0, sum, zero, difference, 1, 0x0050},
        {"corner_wrap_branch_vu0", 1, sum, product, zero, 1, 0x0018},
        {"corner_wrap_branch_vu1", 0, sum, zero, difference, 1, 0x0050},
        {"corner_wrap_branch_vu1", 1, sum, product, zero, 1, 0x0018},
        {"corner_wrap_call_vu1", 0, sum, product, difference, 1, 0x0018},
        // Pair 0 is the entry and the delay slot of the E bit in the last pair.
        {"corner_wrap_entry_slot_vu0", 0, zero, product, zero, 1, 0x0028},
        {"corner_wrap_entry_slot_vu0", 1, zero, zero, difference, 2, 0x0008},
    };
    for (const auto& c : cases)
        bothForms(
            c.name,
            [&](Machine& m) {
                m.set(1, v1);
                m.set(2, v2);
                // vi1 is the only input that differs between two rows of the same program.
                m.run.st.vi[1] = c.vi1;
            },
            [&](Machine& m) {
                SCOPED_TRACE(c.vi1);
                EXPECT_EQ(m.vf(3), c.vf3);
                EXPECT_EQ(m.vf(4), c.vf4);
                EXPECT_EQ(m.vf(5), c.vf5);
                EXPECT_EQ(m.run.st.vi[2], c.vi2);
                EXPECT_EQ(m.run.st.pc, c.pc);
            });
}

TEST(VuCorpus, ResetCancelsAndWritesTheStateBack) {
    Machine m;
    m.set(2, {1, 2, 3, 4});
    // requestReset takes no Run, so the request is turned back off right after the expected
    // ResetCanceled is seen.
    vl::requestReset(true);
    EXPECT_THROW(findCorpusEntry("arith_calls")->fn(m.run), vl::ResetCanceled);
    vl::requestReset(false);
    // Had arith_calls run, vf1 would be twice vf2, {2, 4, 6, 8}; it stays zero instead.
    EXPECT_EQ(m.vf(1), (Vec{0, 0, 0, 0})) << "a reset before the first pair changes nothing";
}
