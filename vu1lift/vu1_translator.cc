// One lifted function per microprogram segment: prologue, pairs joined by labels and jumps, static
// regions with their per-pair fallback, epilogue and the timing table handed to the runtime.
#include "vu1lift/vu1_translator.h"

#include "vu1lift/analyses.h"
#include "vu1lift/decode.h"
#include "vu1lift/emit.h"
#include "vu1lift/region.h"
#include "vu1lift/segment.h"
#include "vu1lift/text.h"

namespace verdax::vu1lift {

namespace {

// The prologue emits this marker near the top of the function, before the body is written.
// translateSegment swaps it for timingTable's lines only after the epilogue, so the table lists
// segment.timingList as it stands once every pair has been emitted.
constexpr const char* kTimingPlaceholder = "@@TIMING_TABLE@@";

using Lines = std::vector<std::string>;

void append(Lines& out, const Lines& more) { out.insert(out.end(), more.begin(), more.end()); }

// Accumulates the generated function text in out. translateSegment calls prologue, body and
// epilogue in that order, then timingTable. Its references to plan and segment let analyses run
// between those calls and change what later pairs emit.
struct Writer {
    const Image& image;
    SegmentPlan& plan;
    Segment& segment;
    Lines out;

    // True when the pair writes a VI register and its timing flags mark that a branch reads that
    // register's old value.
    bool carriesOldVi(uint32_t pc) const {
        const PairTiming& t = plan.timingOf(pc);
        return t.viWriteReg && (t.flags & kTimingOldViToBranch);
    }

    // Only pcs in plan.labels get a label. Each label is followed by checkpoint(), so every jump
    // target polls for a reset request.
    void label(uint32_t pc) {
        if (!plan.labels.count(pc)) return;
        out.push_back(F("loc_%04x:;", pc));
        out.push_back("    checkpoint();");
    }

    Lines pairStatements(uint32_t pc) const {
        const PairWords pair = readPair(image, pc);
        Lines lines;
        segment.emitPair(decodeUpper(pair.upper), decodeLower(pair.lower, pc), pair.lower,
                         (pair.upper & kUpperIBit) != 0, pc, lines);
        return lines;
    }

    void timedPair(uint32_t pc) {
        append(out, segment.timingBegin(pc));
        append(out, pairStatements(pc));
        append(out, segment.timingEnd(pc));
    }

    // After the last pair of a static region, its rend_ label is emitted, named after the region's
    // first pc taken from regionFirstByLast.
    void plainPair(uint32_t pc) {
        out.push_back(F("    // %04x", pc));
        timedPair(pc);
        if (auto last = plan.regionFirstByLast.find(pc); last != plan.regionFirstByLast.end())
            out.push_back(F("rend_%04x:;", last->second));
    }

    // The last pair of micro memory when it is a branch or an E-bit pair: its delay slot, the first pair,
    // is written in its own place (ahead in the text) and jumped to; the branch or the end follows it there.
    bool ownsWrappedSlot(uint32_t pc) const { return pc == lastPairPc() && (plan.branches.count(pc) || hasEBit(pc)); }
    bool hasEBit(uint32_t pc) const { return readPair(image, pc).upper & kUpperEBit; }

    // Without an end flag for pc, the E bit always ends the program. The slot follows inline, then
    // the stored pc is the pair after the slot: for an E-bit pair at 0x0100, the slot is 0x0108
    // and c.st.pc becomes 0x0110. With a flag, ebit_ is set first, so the slot ends the program
    // only when reached through this pair.
    void endOfProgram(uint32_t pc) {
        const uint32_t slot = nextPc(pc);
        if (!plan.endFlags.count(pc)) {
            label(slot);
            out.push_back(F("    // %04x: delay slot for e-bit at %04x", slot, pc));
            timedPair(slot);
            out.push_back(F("    c.st.pc = 0x%04x;", nextPc(slot)));
            out.push_back("    goto done;");
            return;
        }
        out.push_back(F("    ebit_%04x = true;", pc));
        if (ownsWrappedSlot(pc)) {
            out.push_back(F("    goto loc_%04x;", slot));
            return;
        }
        label(slot);
        out.push_back(F("    // %04x: delay slot for e-bit at %04x", slot, pc));
        timedPair(slot);
        endIfFlagged(pc);
    }

    // Entered on its own, the delay slot of an E-bit pair is an ordinary pair and flow goes on.
    void endIfFlagged(uint32_t pc) {
        // nextPc(pc, 2) skips both the E-bit pair and its slot. When the slot is entered by a
        // jump, the flag is still false and flow continues.
        out.push_back(F("    if (ebit_%04x) { c.st.pc = 0x%04x; goto done; }", pc, nextPc(pc, 2)));
    }

    // The head stores the branch decision, the delay slot's statements follow, and only then is
    // the jump taken.
    void branchPair(uint32_t pc) {
        const uint32_t slot = nextPc(pc);
        branchHead(pc);
        if (ownsWrappedSlot(pc)) {
            out.push_back(F("    goto loc_%04x;", slot));
            return;
        }
        label(slot);
        out.push_back(F("    // %04x: delay slot for %04x", slot, pc));
        timedPair(slot);
        branchJump(pc);
    }

    // taken_ is computed before the delay slot's statements run, so the later jump acts on this
    // value. For JR, the VI value is scaled by 8 and masked to the memory size: 0x0FFF in VU0
    // mode, 0x3FFF otherwise. A value of 0x90 gives 0x480. For BAL with it != 0, the link is the
    // pair after the delay slot in 8-byte units: at pc 0x0200, (0x0200 + 16) >> 3 = 0x42.
    void branchHead(uint32_t pc) {
        const BranchInfo& branch = plan.branches.at(pc);
        const PairWords pair = readPair(image, pc);
        out.push_back(F("    // %04x: branch to %04x", pc, branch.target));
        append(out, segment.timingBegin(pc));
        const std::string upper = segment.upperStatement(decodeUpper(pair.upper), pc);
        if (!upper.empty()) out.push_back("    " + upper);
        if (upper.find("fmac<") != std::string::npos) out.push_back(segment.flagLine(pc));
        out.push_back(F("    taken_%04x = ", pc) + branch.condition + ";");
        const auto call = plan.callMap.find(pc);
        if (call != plan.callMap.end() && call->second.opcode == op::JR)
            out.push_back(F("    jump_%04x = (static_cast<uint32_t>(static_cast<uint16_t>(brvi(%u))) * 8u) & 0x%04Xu;",
                            pc, call->second.is, vu0Mode() ? 0x0FFFu : 0x3FFFu));
        else if (call != plan.callMap.end() && call->second.opcode == op::BAL && call->second.it != 0)
            out.push_back(F("    vi[%u] = %u;", call->second.it, (pc + 16) >> 3));
        append(out, segment.timingEnd(pc));
    }

    // JR dispatches only to the targets listed in plan.calls->jrTargets; any other value throws. A
    // conditional branch clears taken_ before jumping, so entering the delay slot later through
    // its own label does not repeat the jump.
    void branchJump(uint32_t pc) {
        const auto call = plan.callMap.find(pc);
        if (call != plan.callMap.end() && call->second.opcode == op::JR) {
            out.push_back(F("    switch (jump_%04x) {", pc));
            for (uint32_t target : plan.calls->jrTargets.at(pc))
                out.push_back(F("    case 0x%04xu: goto loc_%04x;", target, target));
            out.push_back("    default: throw std::logic_error(\"verified VU JR target proof violated\");");
            out.push_back("    }");
        } else {
            out.push_back(
                F("    if (taken_%04x) { taken_%04x = false; goto loc_%04x; }", pc, pc, plan.branches.at(pc).target));
        }
    }

    // The first pair as the delay slot of the last one, in its own place.
    void wrappedSlot(uint32_t pc) {
        // The owner is always the last pair. It is either a branch, whose jump follows the slot,
        // or an E-bit pair, whose end test follows the slot.
        const uint32_t owner = lastPairPc();
        if (plan.branches.count(owner)) {
            out.push_back(F("    // %04x: delay slot for %04x", pc, owner));
            timedPair(pc);
            branchJump(owner);
        } else {
            out.push_back(F("    // %04x: delay slot for e-bit at %04x", pc, owner));
            timedPair(pc);
            endIfFlagged(owner);
        }
    }

    // Each region pair carries its statements and the VI register whose old value a branch reads,
    // or 0 when none. readyKnown for the region's first pc is passed, or an empty set when it has
    // none.
    void regionBlock(const std::vector<uint32_t>& pcs) {
        std::vector<RegionPair> pairs;
        for (uint32_t pc : pcs)
            pairs.push_back({pc, pairStatements(pc), carriesOldVi(pc) ? plan.timingOf(pc).viWriteReg : 0});
        const auto known = segment.readyKnown.find(pcs.front());
        append(out,
               staticRegionBlock(pairs, segment.simulateRegion(pcs),
                                 known != segment.readyKnown.end() ? known->second : std::set<uint32_t>{}));
    }

    // Copies the machine state into locals that the body works on. vi0 reads as 0 through brvi,
    // and brvi returns bbVal while bbValid holds for that register. Flag handling takes one of two
    // forms. When flags are read, analyzeUnobservablePushes runs here, before unobservablePushes
    // is tested below. checkpoint writes registers back from index 1 and throws ResetCanceled.
    void prologue(const std::string& name) {
        const bool flags = segment.readsFlags;
        out.push_back("void " + name + "(vl::Run &c)");
        out.push_back("{");
        out.push_back("    using namespace vl;");
        out.push_back(kTimingPlaceholder);
        out.push_back("    vl::checkReset(c);");
        out.push_back("    alignas(16) V vf[32];");
        out.push_back("    for (int i = 0; i < 32; ++i) vf[i] = _mm_loadu_ps(c.st.vf[i]);");
        out.push_back("    int32_t vi[16];");
        out.push_back("    for (int i = 0; i < 16; ++i) vi[i] = c.st.vi[i];");
        out.push_back("    V acc = _mm_loadu_ps(c.st.acc);");
        out.push_back("    V shadow_vf = _mm_setzero_ps();");
        out.push_back("    float i_reg = c.st.i;");
        out.push_back("    Flags fl{ c.st.status & 0xFu, c.st.mac, (c.st.status >> 6) & 0x3Fu };");
        if (!flags) out.push_back("    uint32_t lastMac = 0, lastCur = 0, sticky6 = 0; bool anyFmac = false;");
        out.push_back("    uint8_t *mem = c.mem;");
        out.push_back("    uint64_t *rdy = vl::LiftAccess::readyTable(c);");
        out.push_back("    uint64_t cyc = vl::LiftAccess::cycle(c), hz = 0;");
        if (flags) {
            analyzeUnobservablePushes(plan, segment);
            out.push_back("    vl::LiftAccess::FlagQueue fq; vl::LiftAccess::flagsEnter(c, fq);");
        }
        if (!segment.unobservablePushes.empty())
            out.push_back("    uint32_t stk = 0; // sticky bits of FMAC results nothing can observe (issue 025)");
        out.push_back("    bool bbValid = false; uint8_t bbReg = 0; int32_t bbVal = 0, ov = 0;");
        out.push_back(
            "    auto brvi = [&](int r) -> int32_t { return r == 0 ? 0 : ((bbValid && bbReg == r) ? bbVal : vi[r]); "
            "};");
        for (const auto& [pc, branch] : plan.branches) {
            out.push_back(F("    bool taken_%04x = false;", pc));
            const auto call = plan.callMap.find(pc);
            if (call != plan.callMap.end() && call->second.opcode == op::JR)
                out.push_back(F("    uint32_t jump_%04x = 0;", pc));
        }
        for (uint32_t pc : plan.endFlags) out.push_back(F("    bool ebit_%04x = false;", pc));
        out.push_back("    auto checkpoint = [&] { if (!vl::resetRequested()) return;");
        out.push_back("        for (int n = 1; n < 32; ++n) _mm_storeu_ps(c.st.vf[n], vf[n]);");
        out.push_back("        for (int n = 1; n < 16; ++n) c.st.vi[n] = vi[n];");
        out.push_back("        _mm_storeu_ps(c.st.acc, acc);");
        out.push_back(
            flags ? "        vl::LiftAccess::flagsLeave(c, fq, cyc);"
                  : "        if (anyFmac) { c.st.mac = lastMac; c.st.status = (c.st.status & 0xFF0u) | lastCur | "
                    "(sticky6 << 6); }");
        out.push_back(
            "        c.st.i = i_reg; vl::LiftAccess::leave(c, cyc, hz, bbValid, bbReg, bbVal); throw "
            "vl::ResetCanceled{}; };");
        out.push_back("    bool resetCanceled = false;");
        out.push_back("    try {");
        // The opening jump to the entry label is skipped only when there are no branches and the
        // entry is the first reachable pc, where the text already begins.
        if (!plan.branches.empty() || plan.entry != plan.reachable.front())
            out.push_back(F("    goto loc_%04x;", plan.entry));
        out.push_back("");
    }

    // A branch or E-bit pair also emits its delay slot, so it consumes two pcs of the run. The
    // first pair is written as the wrapped slot only when reachable starts at 0, the last pair has
    // timing, and that pair owns it.
    void body() {
        const uint32_t last = lastPairPc();
        const bool wrapped =
            !plan.reachable.empty() && plan.reachable.front() == 0 && plan.timing.count(last) && ownsWrappedSlot(last);
        for (const auto& run : plan.runs) {
            std::size_t i = 0;
            while (i < run.size()) {
                const uint32_t pc = run[i];
                label(pc);
                if (auto region = plan.regionsByFirst.find(pc); region != plan.regionsByFirst.end())
                    regionBlock(region->second);
                std::size_t pairs = 1;
                if (wrapped && pc == 0) {
                    wrappedSlot(pc);
                } else if (plan.branches.count(pc)) {
                    branchPair(pc);
                    pairs = 2;
                } else {
                    plainPair(pc);
                    if (hasEBit(pc)) {
                        endOfProgram(pc);
                        pairs = 2;
                    }
                }
                // Flow from the last pair to the first goes back up the text.
                if (pc + 8 * (pairs - 1) == last && !ownsWrappedSlot(last) && plan.successors.at(last).count(0))
                    out.push_back("    goto loc_0000;");
                i += pairs;
            }
        }
    }

    // done: lies inside the try, so both normal ends and ResetCanceled reach the same writeback.
    // vf0 is restored to (0,0,0,1) and vi0 to 0, since the loops skip index 0. A canceled run is
    // rethrown only after the state is saved.
    void epilogue() {
        const bool flags = segment.readsFlags;
        out.push_back("done:;");
        out.push_back("    } catch (const vl::ResetCanceled &) { resetCanceled = true; }");
        if (flags) out.push_back("    vl::LiftAccess::flagsLeave(c, fq, cyc);");
        out.push_back("    vl::LiftAccess::leave(c, cyc, hz, bbValid, bbReg, bbVal);");
        out.push_back("    for (int i = 1; i < 32; ++i) _mm_storeu_ps(c.st.vf[i], vf[i]);");
        out.push_back("    c.st.vf[0][0] = 0.0f; c.st.vf[0][1] = 0.0f; c.st.vf[0][2] = 0.0f; c.st.vf[0][3] = 1.0f;");
        out.push_back("    for (int i = 1; i < 16; ++i) c.st.vi[i] = vi[i];");
        out.push_back("    c.st.vi[0] = 0;");
        out.push_back("    _mm_storeu_ps(c.st.acc, acc);");
        out.push_back("    c.st.i = i_reg;");
        if (!flags)
            out.push_back(
                "    if (anyFmac) { c.st.mac = lastMac; c.st.status = (c.st.status & 0xFF0u) | lastCur | (sticky6 << "
                "6); }");
        out.push_back("    if (resetCanceled) throw vl::ResetCanceled{};");
        out.push_back("}");
    }

    // kPcs and kTiming are parallel arrays. Because the table replaces the prologue marker, a
    // failed validate sets c.declined and returns before any register is loaded.
    Lines timingTable(const std::string& name) const {
        Lines pcs, initializers;
        for (const auto& [pc, timing] : segment.timingList) {
            pcs.push_back(F("0x%04x", pc));
            initializers.push_back("        " + timingInitializer(timing));
        }
        return {
            "    static const uint16_t kPcs[] = {" + join(pcs, ", ") + "};",
            "    static const VuLiftTiming kTiming[] = {",
            join(initializers, ",\n"),
            "    };",
            "    static std::atomic<int> s_timingState{0};",
            F("    if (!vl::LiftAccess::validate(c, kTiming, kPcs, %zuu, s_timingState, ", segment.timingList.size()) +
                "\"" + name + "\")) { c.declined = true; return; }"};
    }
};

}  // namespace

// Flag, branch, run, ready and normalisation analyses run before the prologue. Regions are formed
// after it, and ready-traffic analyses depend on those regions. All of this precedes the body. An
// exception from any step propagates, so no partial text is returned.
std::string translateSegment(const Image& image, uint32_t entry, const std::string& name, bool staticRegions) {
    SegmentPlan plan = planSegment(image, entry);
    Segment segment(image);
    segment.readsFlags = computeReadsFlags(image, plan.reachable);
    findBranches(image, plan);
    plan.runs = splitRuns(plan.reachable);
    analyzeReadyKnown(plan, segment);
    analyzeNormalisation(plan, segment);

    Writer writer{image, plan, segment, {}};
    writer.prologue(name);
    if (staticRegions) formRegions(image, plan);
    const ReadyTraffic traffic = readyTraffic(plan, segment);
    analyzeDeadReadyWrites(plan, traffic, segment);
    analyzeHorizonSkips(plan, traffic, segment);
    writer.body();
    writer.epilogue();

    Lines result;
    for (const auto& line : writer.out) {
        if (line == kTimingPlaceholder)
            append(result, writer.timingTable(name));
        else
            result.push_back(line);
    }
    return join(result, "\n");
}

}  // namespace verdax::vu1lift
