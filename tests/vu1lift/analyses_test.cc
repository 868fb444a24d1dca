#include <gtest/gtest.h>

#include "tests/vu1lift/lift_helpers.h"
#include "tests/vu1lift/thrown.h"
#include "vu1lift/analyses.h"

using namespace verdax::vu1lift;
using namespace vuasm;

namespace {

// Runs the analyses up to the unobservable pushes, as the translator does.
struct Analysed {
    SegmentPlan plan;
    Segment segment;

    Analysed(const Program& p, uint32_t entry, bool regions = false)
        : plan(planSegment(p.image, entry)), segment(p.image) {
        segment.readsFlags = computeReadsFlags(p.image, plan.reachable);
        findBranches(p.image, plan);
        plan.runs = splitRuns(plan.reachable);
        analyzeReadyKnown(plan, segment);
        analyzeNormalisation(plan, segment);
        if (segment.readsFlags) analyzeUnobservablePushes(plan, segment);
        if (regions) formRegions(p.image, plan);
        const ReadyTraffic traffic = readyTraffic(plan, segment);
        analyzeDeadReadyWrites(plan, traffic, segment);
        analyzeHorizonSkips(plan, traffic, segment);
    }
    bool known(uint32_t pc, uint32_t id) const {
        auto found = segment.readyKnown.find(pc);
        return found != segment.readyKnown.end() && found->second.count(id);
    }
    std::vector<std::vector<uint32_t>> regions() const {
        std::vector<std::vector<uint32_t>> result;
        for (const auto& [first, pcs] : plan.regionsByFirst) result.push_back(pcs);
        return result;
    }
};

Program endAfter(Program p) {
    p.pair(NOP(), withE(NOPu())).pair(NOP());
    return p;
}

}  // namespace

TEST(VuAnalyses, LabelsBranchesAndRuns) {
    Program p;
    p.pair(IBLTZ(3, p.to(0x0030))).pair(NOP());  // 0000, 0008
    p.pair(NOP(), withE(NOPu())).pair(NOP());    // 0010, 0018
    p.org(0x0030).pair(IBGEZ(4, p.to(0x0010))).pair(NOP());
    Analysed a(p, 0);
    EXPECT_EQ(a.plan.labels, (std::set<uint32_t>{0x0000, 0x0010, 0x0030}));
    EXPECT_EQ(a.plan.delaySlots, (std::set<uint32_t>{0x0008, 0x0038}));
    EXPECT_EQ(a.plan.branches.at(0).condition, "(brvi(3) < 0)");
    EXPECT_EQ(a.plan.branches.at(0x30).condition, "(brvi(4) >= 0)");
    EXPECT_EQ(a.plan.runs, (std::vector<std::vector<uint32_t>>{{0x00, 0x08, 0x10, 0x18}, {0x30, 0x38, 0x40, 0x48}}));
    EXPECT_TRUE(a.plan.callMap.empty());

    for (auto [word, text] : {std::pair{IBEQ(1, 2, 0), "(brvi(1) == brvi(2))"},
                              {IBGTZ(5, 0), "(brvi(5) > 0)"},
                              {IBLEZ(6, 0), "(brvi(6) <= 0)"},
                              {B(0), "true"}}) {
        Program q;
        q.pair(word).pair(NOP()).pair(NOP(), withE(NOPu())).pair(NOP());
        EXPECT_EQ(Analysed(q, 0).plan.branches.at(0).condition, text);
    }
}

TEST(VuAnalyses, ReadyKnownAfterTheLatencyWithinARun) {
    Program p;
    p.pair(NOP(), up("ADD", XYZW, 1, 2, 3));  // 0000 writes vf1, ready after 4
    p.pair(NOP(), up("MUL", XYZW, 4, 1, 1));  // 0008 one pair later: not yet
    p.pair(NOP()).pair(NOP());                // 0010, 0018
    p.pair(NOP(), up("MUL", XYZW, 5, 1, 1));  // 0020 four pairs later: ready
    Analysed a(endAfter(p), 0);
    EXPECT_FALSE(a.known(0x08, 4));
    EXPECT_TRUE(a.known(0x20, 4));
    EXPECT_TRUE(a.known(0x20, 7));
    const Lines lines = lift(endAfter(p), 0, false);
    EXPECT_TRUE(anyLineContains(pairLines(lines, "    // 0008"), "rdy[4] > r_"));
    EXPECT_FALSE(anyLineContains(pairLines(lines, "    // 0020"), "rdy[4]"));

    // A label forgets what was known: the loop head can be entered from the back edge.
    Program loop;
    loop.pair(NOP(), up("ADD", XYZW, 1, 2, 3)).pair(NOP()).pair(NOP()).pair(NOP()).pair(NOP());  // 0000..0020
    loop.pair(NOP(), up("MUL", XYZW, 4, 1, 1));                                                  // 0028
    loop.pair(IBNE(1, 0, loop.to(0x0028))).pair(NOP());
    Analysed b(endAfter(loop), 0);
    EXPECT_FALSE(b.known(0x28, 4));
}

TEST(VuAnalyses, NormalisationFollowsWhatWroteTheRegister) {
    Program p;
    p.pair(NOP(), up("ADD", XYZW, 2, 1, 1));        // 0000 ADD leaves vf2 normalised
    p.pair(NOP(), up("ADD", XYZW, 3, 2, 2));        // 0008 reads vf2 plainly
    p.pair(NOP(), up("MADD", X, 2, 1, 1));          // 0010 MADD clears vf2.x
    p.pair(NOP(), up("ADD", XYZW, 3, 2, 2));        // 0018 reads vf2 through norm
    p.pair(LQ(Y, 3, 0, 0), up("ADD", Y, 4, 3, 3));  // 0020 reads vf3 (set at 0018) plainly; LQ then clears vf3.y
    p.pair(NOP(), up("ADDy", Y, 5, 4, 3));          // 0028 vf3.y no longer known
    const Lines lines = lift(endAfter(p), 0, false);
    EXPECT_TRUE(hasLine(lines, "    vf[3] = fmac<Add, 15>(vf[2], vf[2], acc, fl);"));
    EXPECT_TRUE(hasLine(lines, "    vf[3] = fmac<Add, 15>(norm(vf[2]), norm(vf[2]), acc, fl);"));
    EXPECT_TRUE(hasLine(lines, "    vf[4] = blend<0x2>(vf[4], fmac<Add, 4>(vf[3], vf[3], acc, fl));"));
    EXPECT_TRUE(hasLine(lines, "    vf[5] = blend<0x2>(vf[5], fmac<Add, 4>(vf[4], bc<1>(norm(vf[3])), acc, fl));"));
    Analysed a(endAfter(p), 0);
    EXPECT_EQ(a.segment.normalisation.at(0x28).at(3), XYZW & ~Y);
}

TEST(VuAnalyses, FlagObservability) {
    // An FMAC result read by an FMAND within three pairs is observable.
    Program read;
    read.pair(NOP(), up("ADD", XYZW, 1, 2, 3)).pair(NOP()).pair(NOP()).pair(FMAND(1, 2));
    Analysed a(endAfter(read), 0);
    EXPECT_TRUE(a.segment.readsFlags);
    EXPECT_FALSE(a.segment.unobservablePushes.count(0));

    // Another FMAC and four more pairs before any reader: the first result is never seen.
    Program hidden;
    hidden.pair(NOP(), up("ADD", XYZW, 1, 2, 3))
        .pair(NOP(), up("ADD", XYZW, 4, 2, 3))
        .pair(NOP())
        .pair(NOP())
        .pair(NOP())
        .pair(NOP())
        .pair(FMAND(1, 2));
    Analysed b(endAfter(hidden), 0);
    EXPECT_TRUE(b.segment.unobservablePushes.count(0));
    EXPECT_FALSE(b.segment.unobservablePushes.count(8)) << "the second result reaches the end of the program";
    const Lines lines = lift(endAfter(hidden), 0, false);
    EXPECT_TRUE(hasLine(lines, "    uint32_t stk = 0; // sticky bits of FMAC results nothing can observe (issue 025)"));
    EXPECT_TRUE(hasLine(lines, "    vl::LiftAccess::FlagQueue fq; vl::LiftAccess::flagsEnter(c, fq);"));
    EXPECT_TRUE(hasLine(lines, "    if (fl.pending) { fl.pending = false; stk |= fl.cur | fl.extra; }"));
    EXPECT_FALSE(anyLineContains(lines, "lastMac"));

    // A debug bit makes the pair's own result observable.
    Program debug = hidden;
    debug.put(0, NOP(), withD(up("ADD", XYZW, 1, 2, 3)));
    EXPECT_FALSE(Analysed(endAfter(debug), 0).segment.unobservablePushes.count(0));
}

TEST(VuAnalyses, RegionsSplitAtLabelsAndUnsafePairs) {
    // Five plain pairs with a label on the third: the first two and the last three.
    Program p;
    p.pair(NOP(), up("ADD", XYZW, 1, 2, 3)).pair(NOP(), up("ADD", XYZW, 4, 2, 3));
    p.pair(NOP(), up("ADD", XYZW, 5, 2, 3)).pair(NOP(), up("ADD", XYZW, 6, 2, 3)).pair(NOP(), up("ADD", XYZW, 7, 2, 3));
    p.pair(IBNE(1, 0, p.to(0x0010))).pair(NOP());
    Analysed a(endAfter(p), 0, true);
    EXPECT_EQ(a.regions(), (std::vector<std::vector<uint32_t>>{{0x00, 0x08}, {0x10, 0x18, 0x20}}));
    EXPECT_EQ(a.plan.regionFirstByLast.at(0x20), 0x10u);

    // An XGKICK pair splits a run into regions before and after it.
    Program kick;
    kick.pair(NOP(), up("ADD", XYZW, 1, 2, 3)).pair(NOP(), up("ADD", XYZW, 4, 2, 3));
    kick.pair(XGKICK(1)).pair(NOP(), up("ADD", XYZW, 5, 2, 3)).pair(NOP(), up("ADD", XYZW, 6, 2, 3));
    Analysed b(endAfter(kick), 0, true);
    EXPECT_EQ(b.regions(), (std::vector<std::vector<uint32_t>>{{0x00, 0x08}, {0x18, 0x20}}));

    // Delay slots, E-bit pairs with their delay slot and FDIV pairs never join a region.
    Program div;
    div.pair(NOP()).pair(DIV(1, lx, 2, lx)).pair(NOP()).pair(NOP()).pair(NOP(), withE(NOPu())).pair(NOP());
    Analysed c(div, 0, true);
    EXPECT_EQ(c.regions(), (std::vector<std::vector<uint32_t>>{{0x10, 0x18}}));
}

TEST(VuAnalyses, DeadReadyWritesAndHorizonSkips) {
    Program p;
    p.pair(NOP(), up("ADD", XYZW, 1, 2, 3))     // 0000 vf1 overwritten before any read
        .pair(NOP(), up("ADD", XYZW, 1, 2, 3))  // 0008 vf1 read at 0010
        .pair(NOP(), up("MUL", XYZW, 4, 1, 1))  // 0010 vf4 never read: the end stops the search
        .pair(IADDIU(5, 0, 1));                 // 0018 vi5 never read
    Analysed a(endAfter(p), 0);
    for (uint32_t id : {4u, 5u, 6u, 7u}) {
        EXPECT_TRUE(a.segment.deadReadyWrites.count({0x00, id}));
        EXPECT_FALSE(a.segment.deadReadyWrites.count({0x08, id}));
    }
    EXPECT_TRUE(a.segment.deadReadyWrites.count({0x10, 16}));
    EXPECT_TRUE(a.segment.deadReadyWrites.count({0x18, 133}));
    // Each later write of latency 4 covers the horizon of the one before; the last one is needed at the end.
    EXPECT_TRUE(a.segment.horizonSkip.count(0x00));
    EXPECT_TRUE(a.segment.horizonSkip.count(0x08));
    EXPECT_FALSE(a.segment.horizonSkip.count(0x10));
    EXPECT_FALSE(a.segment.horizonSkip.count(0x18));

    // Leaving through an unproven path counts as a read.
    Program leave;
    leave.pair(NOP(), up("ADD", XYZW, 1, 2, 3)).pair(JALR(0, 0)).pair(NOP());
    const std::vector<uint32_t> pcs{0x00, 0x08, 0x10};
    SegmentPlan plan;
    plan.reachable = pcs;
    plan.runs = {pcs};
    plan.successors = pairSuccessors(leave.image, pcs, nullptr);
    for (uint32_t pc : pcs) {
        const PairWords w = readPair(leave.image, pc);
        plan.timing.emplace(pc, pairTiming(w.lower, w.upper));
    }
    Segment s(leave.image);
    analyzeDeadReadyWrites(plan, readyTraffic(plan, s), s);
    EXPECT_TRUE(s.deadReadyWrites.empty());
}

TEST(VuAnalyses, UnprovenJr) {
    Program p;
    p.pair(JR(1)).pair(NOP());
    SegmentPlan plan;
    plan.entry = 0;
    plan.reachable = {0, 8};
    EXPECT_EQ(thrown([&] { findBranches(p.image, plan); }), "unproven JR at 0000");
}
