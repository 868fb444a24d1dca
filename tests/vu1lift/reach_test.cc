/*
 * Tests the walk that finds which instruction pairs of a VU image can run, and the successor map
 * built from its result. findReachable follows fall-through, branch targets, delay slots and the E
 * bit, whose following pair runs as a delay slot before the program ends. findReachableWithCalls
 * also runs a VI value analysis to prove JR targets, returning them in calls, which stays empty
 * for code without jumps or calls. pairSuccessors then records each transfer at the delay slot
 * where it takes effect, using kSuccessorEnd for the program's end and kSuccessorLeave for flow
 * leaving the list.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/vu1lift/thrown.h"
#include "tests/vu1lift/vu_asm.h"
#include "vu1lift/decode.h"
#include "vu1lift/reach.h"
#include "vu1lift/value.h"

using namespace verdax::vu1lift;
using namespace vuasm;
using Pcs = std::vector<uint32_t>;
using Targets = std::set<uint32_t>;

namespace {

// BAL vi15 to a subroutine at 0x0100 from 0x0000 and from 0x0020; the subroutine returns with JR vi15.
Program twoCallers() {
    // Returns land on the pair after each BAL's delay slot, 0x0010 and 0x0030, which the value
    // analysis must prove for the JR at 0x0108.
    Program p;
    p.pair(BAL(15, p.to(0x0100)))     // 0000
        .pair(NOP())                  // 0008 delay slot
        .pair(IADDIU(1, 0, 1))        // 0010 first return
        .pair(NOP())                  // 0018
        .pair(BAL(15, p.to(0x0100)))  // 0020
        .pair(NOP())                  // 0028
        .pair(NOP(), withE(NOPu()))   // 0030 second return, end
        .pair(NOP());                 // 0038
    p.org(0x0100).pair(IADDI(2, 2, 1)).pair(JR(15)).pair(NOP());
    return p;
}

}  // namespace

// The E bit at 0x0010 lets one more pair, 0x0018, run as its delay slot before the walk stops.
// Without BAL or JR, no call result is produced, and the plain walk gives the same list.
TEST(VuReach, StraightProgramEndingWithEBit) {
    Program p;
    p.pair(IADDIU(1, 0, 3)).pair(NOP(), up("ADD", XYZW, 1, 2, 3)).pair(NOP(), withE(NOPu())).pair(NOP());
    const Reachability r = findReachableWithCalls(p.image, 0);
    EXPECT_EQ(r.pcs, (Pcs{0x0000, 0x0008, 0x0010, 0x0018}));
    EXPECT_FALSE(r.calls.has_value());
    EXPECT_EQ(findReachable(p.image, 0), r.pcs);
}

// A conditional branch adds both its target and the fall-through after its delay slot, while B
// adds only its target. The branch at 0x0050 goes back to 0x0040, which is already listed, and the
// list comes back in ascending order.
TEST(VuReach, PlainBranchesWalkBothWaysAndStopAfterB) {
    Program p;
    p.pair(IBEQ(1, 2, p.to(0x0040)))  // 0000
        .pair(NOP())                  // 0008 delay slot
        .pair(B(p.to(0x0050)))        // 0010
        .pair(NOP())                  // 0018
        .pair(NOP(), withE(NOPu()));  // 0020 never reached: B stops the walk
    p.org(0x0040).pair(NOP(), withE(NOPu())).pair(NOP());
    p.org(0x0050).pair(B(p.to(0x0040))).pair(NOP());
    EXPECT_EQ(findReachable(p.image, 0), (Pcs{0x00, 0x08, 0x10, 0x18, 0x40, 0x48, 0x50, 0x58}));
}

TEST(VuReach, BranchesIntoDelaySlotsWalkOnFromThere) {
    // IBEQ into the delay slot of B: the ADD after that slot runs when IBEQ is taken.
    Program branchSlot;
    branchSlot
        .pair(IBEQ(0, 0, branchSlot.to(0x0028)))  // 0000
        .pair(NOP())                              // 0008
        .pair(NOP())                              // 0010
        .pair(NOP())                              // 0018
        .pair(B(branchSlot.to(0x0050)))           // 0020
        .pair(NOP())                              // 0028 B's delay slot
        .pair(NOP(), up("ADD", XYZW, 3, 1, 2))    // 0030
        .pair(NOP(), withE(NOPu()))               // 0038
        .pair(NOP());                             // 0040
    EXPECT_EQ(findReachable(branchSlot.image, 0),
              (Pcs{0x00, 0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38, 0x40, 0x50, 0x58}));
    // The pair at 0x0028 has two successors: reached through B it passes to 0x0050, and reached by
    // IBEQ it falls through to 0x0030.
    const Reachability r = findReachableWithCalls(branchSlot.image, 0);
    const SuccessorMap s = pairSuccessors(branchSlot.image, r.pcs, nullptr);
    EXPECT_EQ(s.at(0x28), (Targets{0x30, 0x50}));

    // IBNE into the delay slot of an E-bit pair: entered there, the slot is an ordinary pair.
    Program ebitSlot;
    ebitSlot
        .pair(IBNE(1, 0, ebitSlot.to(0x0018)))  // 0000
        .pair(NOP())                            // 0008
        .pair(NOP(), withE(NOPu()))             // 0010
        .pair(NOP())                            // 0018 the E bit's delay slot
        .pair(NOP(), up("ADD", XYZW, 3, 1, 2))  // 0020
        .pair(NOP(), withE(NOPu()))             // 0028
        .pair(NOP());                           // 0030
    EXPECT_EQ(findReachable(ebitSlot.image, 0), (Pcs{0x00, 0x08, 0x10, 0x18, 0x20, 0x28, 0x30}));
    const SuccessorMap t = pairSuccessors(ebitSlot.image, findReachable(ebitSlot.image, 0), nullptr);
    // Reached as the E bit's delay slot, 0x0018 ends the program; reached by IBNE, it falls
    // through to 0x0020, so both successors appear.
    EXPECT_EQ(t.at(0x18), (Targets{0x20, kSuccessorEnd}));
    EXPECT_EQ(t.at(0x30), (Targets{kSuccessorEnd}));
}

// Micro memory is 4 KiB in VU0 mode and 16 KiB in VU1 mode, and the pc after the last pair wraps
// to 0x0000. A branch's successors appear at its delay slot, whether that slot is the last pair or
// the wrapped 0x0000.
TEST(VuReach, SequentialPcsWrapAtTheEndOfMicroMemory) {
    struct Case {
        const char* what;
        bool vu0;
        std::function<void(Program&)> build;
        uint32_t entry;
        Pcs reachable;
        SuccessorMap successors;
    } cases[] = {
        {"VU0, E bit in the last pair", true, [](Program& p) { p.org(0x0FF0).pair(NOP()).pair(NOP(), withE(NOPu())); },
         0x0FF0, Pcs{0x0000, 0x0FF0, 0x0FF8},
         SuccessorMap{{0x0000, {kSuccessorEnd}}, {0x0FF0, {0x0FF8}}, {0x0FF8, {0x0000}}}},
        {"VU1, E bit in the last pair", false, [](Program& p) { p.org(0x3FF0).pair(NOP()).pair(NOP(), withE(NOPu())); },
         0x3FF0, Pcs{0x0000, 0x3FF0, 0x3FF8},
         SuccessorMap{{0x0000, {kSuccessorEnd}}, {0x3FF0, {0x3FF8}}, {0x3FF8, {0x0000}}}},
        {"VU0, flow from the last pair to the first", true,
         [](Program& p) {
             p.org(0x0FF8).pair(NOP());
             p.org(0).pair(NOP(), withE(NOPu())).pair(NOP());
         },
         0x0FF8, Pcs{0x0000, 0x0008, 0x0FF8},
         SuccessorMap{{0x0000, {0x0008}}, {0x0008, {kSuccessorEnd}}, {0x0FF8, {0x0000}}}},
        {"VU0, a conditional branch in the last pair goes on past its delay slot", true,
         [](Program& p) {
             p.org(0x0FF8).pair(IBNE(1, 0, p.to(0x0040)));
             p.org(0).pair(NOP()).pair(NOP(), withE(NOPu())).pair(NOP());
             p.org(0x0040).pair(NOP(), withE(NOPu())).pair(NOP());
         },
         0x0FF8, Pcs{0x0000, 0x0008, 0x0010, 0x0040, 0x0048, 0x0FF8},
         SuccessorMap{{0x0000, {0x0008, 0x0040}},
                      {0x0008, {0x0010}},
                      {0x0010, {kSuccessorEnd}},
                      {0x0040, {0x0048}},
                      {0x0048, {kSuccessorEnd}},
                      {0x0FF8, {0x0000}}}},
        {"VU1, a conditional branch in the next-to-last pair", false,
         [](Program& p) {
             p.org(0x3FF0).pair(IBNE(1, 0, p.to(0x0040))).pair(NOP());
             p.org(0).pair(NOP(), withE(NOPu())).pair(NOP());
             p.org(0x0040).pair(NOP(), withE(NOPu())).pair(NOP());
         },
         0x3FF0, Pcs{0x0000, 0x0008, 0x0040, 0x0048, 0x3FF0, 0x3FF8},
         SuccessorMap{{0x0000, {0x0008}},
                      {0x0008, {kSuccessorEnd}},
                      {0x0040, {0x0048}},
                      {0x0048, {kSuccessorEnd}},
                      {0x3FF0, {0x3FF8}},
                      {0x3FF8, {0x0000, 0x0040}}}},
        // The link value stays the pair index after the delay slot unwrapped (0x0801); the jump masks it to 0x0008.
        {"VU1 with calls: BAL in the last pair", false,
         [](Program& p) {
             p.org(0x3FF8).pair(BAL(15, p.to(0x0100)));
             p.org(0).pair(NOP()).pair(NOP(), withE(NOPu())).pair(NOP());
             p.org(0x0100).pair(JR(15)).pair(NOP());
         },
         0x3FF8, Pcs{0x0000, 0x0008, 0x0010, 0x0100, 0x0108, 0x3FF8},
         SuccessorMap{{0x0000, {0x0100}},
                      {0x0008, {0x0010}},
                      {0x0010, {kSuccessorEnd}},
                      {0x0100, {0x0108}},
                      {0x0108, {0x0008}},
                      {0x3FF8, {0x0000}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The image size matches micro memory for the chosen mode, so wrapping happens at the end
        // of the image.
        Program p(c.vu0 ? 4096 : 16384);
        c.build(p);
        // The mode is set after building, so it applies only to the walk and the successor map.
        Vu0ModeScope mode(c.vu0);
        const Reachability r = findReachableWithCalls(p.image, c.entry);
        EXPECT_EQ(r.pcs, c.reachable);
        EXPECT_EQ(pairSuccessors(p.image, r.pcs, r.calls ? &*r.calls : nullptr), c.successors);
    }

    // With calls, the first pair as the entry and as the delay slot of a BAL in the last pair is refused.
    Program p(4096);
    // Entry 0x0000 flows by B to the BAL at 0x0FF8, whose delay slot wraps back to 0x0000.
    p.pair(NOP()).pair(B(p.to(0x0FF8))).pair(NOP());
    p.org(0x0FF8).pair(BAL(15, p.to(0x0100)));
    p.org(0x0100).pair(NOP(), withE(NOPu())).pair(NOP());
    Vu0ModeScope vu0;
    EXPECT_EQ(thrown([&] { findReachableWithCalls(p.image, 0); }), "independent delay-slot entry is not supported");
}

// jrTargets is keyed by the JR pair, 0x0108, and holds both return pcs. The JR's delay slot,
// 0x0110, is also reachable.
TEST(VuReach, SubroutineCalledFromTwoPlaces) {
    const Program p = twoCallers();
    const Reachability r = findReachableWithCalls(p.image, 0);
    EXPECT_EQ(r.pcs, (Pcs{0x00, 0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38, 0x100, 0x108, 0x110}));
    ASSERT_TRUE(r.calls.has_value());
    EXPECT_EQ(r.calls->reachable, r.pcs);
    EXPECT_EQ(r.calls->jrTargets, (std::map<uint32_t, Targets>{{0x108, {0x10, 0x30}}}));
}

TEST(VuReach, JrTargetsFollowTheBranchViewOfTheRegister) {
    // The increment just before the JR is not yet visible to the jump: it goes to 0x0020, not 0x0028.
    Program p;
    p.pair(IADDIU(1, 0, 4))    // 0000 vi1 = 4
        .pair(IADDI(1, 1, 1))  // 0008 vi1 = 5, but a branch in the next pair still sees 4
        .pair(JR(1))           // 0010
        .pair(NOP())           // 0018 delay slot
        .pair(NOP(), withE(NOPu()))
        .pair(NOP());
    const Reachability r = findReachableWithCalls(p.image, 0);
    ASSERT_TRUE(r.calls.has_value());
    // The proven target, 4 pairs or 0x0020, is the only destination, so the walk stops after that
    // pair's E bit and delay slot.
    EXPECT_EQ(r.calls->jrTargets, (std::map<uint32_t, Targets>{{0x10, {0x20}}}));
    EXPECT_EQ(r.pcs, (Pcs{0x00, 0x08, 0x10, 0x18, 0x20, 0x28}));

    // One pair further away, the new value is what the jump reads.
    Program q;
    // With a NOP pair between IADDI and JR, the jump at 0x0018 reads 5 and goes to 0x0028.
    q.pair(IADDIU(1, 0, 4)).pair(IADDI(1, 1, 1)).pair(NOP()).pair(JR(1)).pair(NOP()).pair(NOP(), withE(NOPu()));
    q.pair(NOP());
    const Reachability later = findReachableWithCalls(q.image, 0);
    EXPECT_EQ(later.calls->jrTargets.at(0x18), (Targets{0x28}));
    EXPECT_EQ(later.pcs, (Pcs{0x00, 0x08, 0x10, 0x18, 0x20, 0x28, 0x30}));
}

TEST(VuReach, Vu0JumpTargetsWrap) {
    Program p(4096);
    p.pair(IADDIU(1, 0, 0x0201))  // 0x201 * 8 = 0x1008, which wraps to 0x0008 in VU0 memory
        .pair(NOP())
        .pair(JR(1))
        .pair(NOP());
    Vu0ModeScope vu0;
    const Reachability r = findReachableWithCalls(p.image, 0);
    // The target set holds the wrapped pc 0x0008.
    EXPECT_EQ(r.calls->jrTargets.at(0x10), (Targets{0x08}));
}

// Each broken program is built in a 4 KiB image and must throw exactly the listed message. A JR
// through a register loaded from memory is unproven, and JALR is refused outright. A branch or E
// bit inside a delay slot is refused, as is a branch pair carrying the E bit. VI fields 16..31 are
// refused once the call graph needs the value analysis. So are entries off the pair grid and walks
// or delay slots that pass the end of the image.
TEST(VuReach, FailuresAndTheirMessages) {
    struct Case {
        const char* what;
        std::function<void(Program&)> build;
        uint32_t entry;
        const char* message;
    } cases[] = {
        {"JR through a register loaded by ILW",
         [](Program& p) { p.pair(ILW(X, 4, 0, 0)).pair(NOP()).pair(JR(4)).pair(NOP()); }, 0,
         "Unproven JR target(s): 0010"},
        {"two unproven JRs are listed in order",
         [](Program& p) {
             p.pair(IBEQ(0, 0, p.to(0x40))).pair(NOP()).pair(JR(5)).pair(NOP());
             p.org(0x40).pair(JR(6)).pair(NOP());
         },
         0, "Unproven JR target(s): 0010,0040"},
        {"JALR", [](Program& p) { p.pair(IADDIU(1, 0, 4)).pair(JALR(15, 1)).pair(NOP()); }, 0,
         "JALR not supported at 0008"},
        {"branch in a delay slot", [](Program& p) { p.pair(BAL(15, 4)).pair(B(3)).pair(NOP()); }, 0,
         "branch/E-bit in delay slot 0008"},
        {"E bit in a delay slot", [](Program& p) { p.pair(BAL(15, 4)).pair(NOP(), withE(NOPu())).pair(NOP()); }, 0,
         "branch/E-bit in delay slot 0008"},
        {"branch with the E bit", [](Program& p) { p.pair(BAL(15, 4), withE(NOPu())).pair(NOP()).pair(NOP()); }, 0,
         "branch with E-bit at 0000"},
        {"VI field 16..31 in the call graph", [](Program& p) { p.pair(IADDIU(17, 0, 4)).pair(BAL(15, 4)).pair(NOP()); },
         0, "noncanonical VI operand unsupported in native-call graph at 0000"},
        {"unaligned entry when calls need the value analysis",
         [](Program& p) {
             p.put(0x0C, BAL(15, 4), NOPu());
             p.put(0x14, NOP(), withE(NOPu()));
             p.put(0x1C, NOP(), NOPu());
         },
         0x0C, "invalid VU entry"},
        {"walking off the end of an image shorter than micro memory",
         [](Program& p) { p.org(0x0FF0).pair(NOP()).pair(NOP()); }, 0x0FF0, "VU code read outside the image at 1000"},
        {"delay slot past the end of an image shorter than micro memory",
         [](Program& p) {
             p.pair(BAL(15, p.to(0x0FF8))).pair(NOP());
             p.org(0x0FF8).pair(IBEQ(0, 0, 0));
         },
         0, "VU flow outside image at 1000"},
        {"a conditional branch into another branch's delay slot",
         [](Program& p) {
             p.pair(IBEQ(1, 2, p.to(0x0018)))  // 0000 targets the delay slot of 0x0010
                 .pair(NOP())                  // 0008
                 .pair(BAL(15, p.to(0x0040)))  // 0010
                 .pair(NOP())                  // 0018
                 .pair(NOP(), withE(NOPu()))
                 .pair(NOP());
             p.org(0x0040).pair(NOP(), withE(NOPu())).pair(NOP());
         },
         0, "independent delay-slot entry is not supported"},
    };
    for (const auto& c : cases) {
        // The short image in VU1 mode keeps the end of the image apart from the end of micro memory.
        Program p(4096);
        c.build(p);
        EXPECT_EQ(thrown([&] { findReachableWithCalls(p.image, c.entry); }), c.message) << c.what;
    }
}

// ViValue is either a finite set of 16-bit values or unconstrained. binary applies the operation
// to each pair of members, so {0,1} + {0,1} yields {0,1,2}.
TEST(VuReach, ViValueAnalysis) {
    const ViValue zeroOne = ViValue::of({0, 1});
    const auto add = [](int32_t a, int32_t b) { return a + b; };
    EXPECT_EQ(binary(zeroOne, zeroOne, add), ViValue::of({0, 1, 2}));

    // IADD vi1, vi1, vi1 applied again and again: the set doubles until 9 x 9 operand pairs pass 64.
    Program p;
    p.pair(IADD(1, 1, 1));
    ViState state = initialViState();
    state.current[1] = zeroOne;
    // Starting with both views equal, each transfer leaves branchView one step behind current.
    state.branchView = state.current;
    const std::vector<std::set<int16_t>> expected = {{0, 1, 2}, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4, 5, 6, 7, 8}};
    for (const auto& values : expected) {
        const ViState before = state;
        state = transfer(state, p.image, 0);
        EXPECT_EQ(state.current[1], ViValue::of(values));
        EXPECT_EQ(state.branchView[1], before.current[1]) << "a branch right after IADD still sees the old value";
    }
    // The fourth step would combine 9 x 9 = 81 operand pairs, above the limit, so vi1 becomes
    // unconstrained.
    state = transfer(state, p.image, 0);
    EXPECT_TRUE(state.current[1].unconstrained);

    // Wrapping to 16 bits, known empty sets and joins.
    EXPECT_EQ(unary(ViValue::of({32767}), [](int32_t x) { return x + 1; }), ViValue::of({-32768}));
    EXPECT_EQ(binary(ViValue::of({}), zeroOne, add), ViValue::of({}));
    EXPECT_TRUE(binary(ViValue::any(), ViValue::of({}), add).unconstrained);
    EXPECT_TRUE(unary(ViValue::any(), [](int32_t x) { return x; }).unconstrained);
    std::set<int16_t> low, high;
    for (int16_t v = 0; v < 40; ++v) low.insert(v), high.insert(static_cast<int16_t>(v + 30));
    // A 40-member set joined with one more value stays a set of 41, while 0..39 joined with 30..69
    // has 70 members and becomes unconstrained.
    EXPECT_EQ(joinValue(ViValue::of(low), ViValue::of({50})).members.size(), 41u);
    EXPECT_TRUE(joinValue(ViValue::of(low), ViValue::of(high)).unconstrained);  // 70 members
    EXPECT_TRUE(joinValue(ViValue::any(), zeroOne).unconstrained);

    // VI0 stays zero, BAL links the pair after its delay slot, ISUBIU subtracts its 15-bit immediate.
    Program q;
    // BAL vi7 at pc 0 links 2, the pair index after its delay slot at 0x0010; the IADDIU into VI0
    // leaves it zero.
    q.pair(BAL(7, 4)).pair(ISUBIU(3, 0, 0x4001)).pair(IADDIU(0, 0, 5));
    ViState s = transfer(initialViState(), q.image, 0);
    EXPECT_EQ(s.current[7], ViValue::of({2}));
    s = transfer(s, q.image, 8);
    EXPECT_EQ(s.current[3], ViValue::of({-0x4001}));
    EXPECT_EQ(s.branchView[3], ViValue::any()) << "the branch view keeps the value from before ISUBIU";
    s = transfer(s, q.image, 16);
    EXPECT_EQ(s.current[0], ViValue::of({0}));

    // Integer operations that target VI0 change nothing.
    Program zero;
    zero.pair(IADDI(0, 1, 1)).pair(IADD(0, 1, 2));
    EXPECT_EQ(transfer(initialViState(), zero.image, 0), initialViState());
    EXPECT_EQ(transfer(initialViState(), zero.image, 8), initialViState());
}

// With the proof, the BAL's delay slot 0x0008 goes to the subroutine, and the JR's delay slot
// 0x0110 goes to both return pcs; each listed pc gets an entry.
TEST(VuSuccessors, SuccessorMap) {
    const Program calls = twoCallers();
    const Reachability r = findReachableWithCalls(calls.image, 0);
    const SuccessorMap s = pairSuccessors(calls.image, r.pcs, &*r.calls);
    EXPECT_EQ(s.at(0x00), (Targets{0x08}));
    EXPECT_EQ(s.at(0x08), (Targets{0x100}));
    EXPECT_EQ(s.at(0x30), (Targets{0x38}));
    EXPECT_EQ(s.at(0x38), (Targets{kSuccessorEnd}));
    EXPECT_EQ(s.at(0x108), (Targets{0x110}));
    EXPECT_EQ(s.at(0x110), (Targets{0x10, 0x30}));
    EXPECT_EQ(s.size(), r.pcs.size());

    // Without the proof the JR's delay slot leaves the list.
    EXPECT_EQ(pairSuccessors(calls.image, r.pcs, nullptr).at(0x110), (Targets{kSuccessorLeave}));

    Program p;
    // Transfers show up at the delay slot. IBNE's slot 0x0008 gets the fall-through plus
    // kSuccessorLeave for a target outside the list. IBEQ's slot 0x0018 reaches back to 0x0008,
    // and JALR's slot leaves.
    p.pair(IBNE(1, 2, p.to(0x0200)))     // 0000 target outside the list
        .pair(NOP())                     // 0008
        .pair(IBEQ(1, 2, p.to(0x0008)))  // 0010 targets the first delay slot
        .pair(NOP())                     // 0018
        .pair(JALR(3, 4))                // 0020
        .pair(NOP())                     // 0028
        .pair(NOP(), withE(NOPu()))
        .pair(NOP());
    const Pcs list{0x00, 0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38};
    const SuccessorMap t = pairSuccessors(p.image, list, nullptr);
    EXPECT_EQ(t.at(0x08), (Targets{0x10, kSuccessorLeave}));
    EXPECT_EQ(t.at(0x18), (Targets{0x08, 0x20}));
    EXPECT_EQ(t.at(0x28), (Targets{kSuccessorLeave}));
    EXPECT_EQ(t.at(0x38), (Targets{kSuccessorEnd}));
    // A pc of 0x4000 lies past the 16 KiB image and is refused with its address.
    EXPECT_EQ(thrown([&] { pairSuccessors(p.image, {0x4000}, nullptr); }), "VU code read outside the image at 4000");
}
