// Which pairs can run from an entry, and where every register-indirect jump can go.
#include "vu1lift/reach.h"

#include <algorithm>
#include <deque>

#include "vu1lift/decode.h"
#include "vu1lift/text.h"
#include "vu1lift/value.h"

namespace verdax::vu1lift {

namespace {

bool isConditional(uint32_t opcode) {
    return in<uint32_t>(opcode, {op::IBEQ, op::IBNE, op::IBLTZ, op::IBGTZ, op::IBLEZ, op::IBGEZ});
}

// The branch target as decoded from the lower word at this pc.
uint32_t targetOf(uint32_t lower, uint32_t pc) { return decodeLower(lower, pc).target; }

// A delay slot is listed when its branch (or E-bit pair) is met, but walked only when some flow enters it
// on its own: a branch into another branch's delay slot runs that pair and the pairs after it.
std::set<uint32_t> plainReachability(const Image& image, uint32_t entry) {
    // Depth-first worklist. Each popped pc starts a straight-line walk that stops at the first
    // pair already walked, so joins and loops end there.
    std::vector<uint32_t> work{entry};
    std::set<uint32_t> walked, slots;
    while (!work.empty()) {
        uint32_t pc = work.back();
        work.pop_back();
        for (;;) {
            if (!walked.insert(pc).second) break;
            const PairWords pair = readPair(image, pc);
            const uint32_t opcode = lowerOpcode(pair.lower);
            if (!(pair.upper & kUpperIBit) && (opcode == op::B || isConditional(opcode))) {
                // The delay slot is only listed. A conditional branch continues at the pair after
                // the slot, while B ends the walk.
                slots.insert(nextPc(pc));
                work.push_back(targetOf(pair.lower, pc));
                if (opcode == op::B) break;
                pc = nextPc(pc, 2);
            } else if (pair.upper & kUpperEBit) {
                slots.insert(nextPc(pc));
                break;
            } else {
                pc = nextPc(pc);
            }
        }
    }
    // Slots are added after the walk, so a slot counts as reachable even when nothing walked into
    // it.
    walked.insert(slots.begin(), slots.end());
    return walked;
}

[[noreturn]] void flowOutside(uint64_t pc) {
    fail(F("VU flow outside image at %04llx", static_cast<unsigned long long>(pc)));
}

// A flow target must be 8-aligned and have its whole pair inside the image.
bool validFlowPc(const Image& image, uint64_t pc) { return pc % 8 == 0 && pairInImage(image, pc); }

// Holds the joined VI state per pc and a FIFO of pcs whose state is new or has changed; the
// analysis ends once no join changes any state.
struct Flow {
    const Image& image;
    std::map<uint32_t, ViState> states;
    std::deque<uint32_t> queue;

    // A target that is already known is queued again only when joining the incoming state changes
    // its stored state.
    void enqueue(uint32_t target, const ViState& state) {
        if (!validFlowPc(image, target)) flowOutside(target);
        auto found = states.find(target);
        if (found == states.end()) {
            states.emplace(target, state);
            queue.push_back(target);
            return;
        }
        ViState joined = joinState(found->second, state);
        if (joined == found->second) return;
        found->second = std::move(joined);
        queue.push_back(target);
    }
};

Reachability flowWithValues(const Image& image, uint32_t entry) {
    // A JR target is the VI value shifted left by 3 and masked, which keeps it 8-aligned and below
    // 0x1000 in VU0 mode or 0x4000 otherwise.
    const uint32_t jrMask = vu0Mode() ? 0x0FF8u : 0x3FF8u;
    Flow flow{image, {}, {}};
    flow.states.emplace(entry, initialViState());
    flow.queue.push_back(entry);
    std::set<uint32_t> visited, delaySlots, unproven;
    std::map<uint32_t, std::set<uint32_t>> jrTargets;

    while (!flow.queue.empty()) {
        const uint32_t pc = flow.queue.front();
        flow.queue.pop_front();
        // A copy, because enqueue can overwrite this pc's entry when a branch targets the same pc.
        const ViState state = flow.states.at(pc);
        visited.insert(pc);
        if (!validFlowPc(image, pc)) flowOutside(pc);
        const PairWords pair = readPair(image, pc);
        const bool branch = isBranchWord(pair.lower, pair.upper);
        const uint32_t opcode = lowerOpcode(pair.lower);
        if (branch && opcode == op::JALR) fail(F("JALR not supported at %04x", pc));
        // Ordinary pairs pass their transferred state to the next pair.
        if (!branch && !(pair.upper & kUpperEBit)) {
            flow.enqueue(nextPc(pc), transfer(state, image, pc));
            continue;
        }
        const uint32_t slot = nextPc(pc);
        if (!pairInImage(image, slot)) flowOutside(slot);
        const PairWords slotPair = readPair(image, slot);
        // Nested branches or E bits in a slot, and branches that carry an E bit, are rejected
        // instead of being modelled.
        if (isBranchWord(slotPair.lower, slotPair.upper) || (slotPair.upper & kUpperEBit))
            fail(F("branch/E-bit in delay slot %04x", slot));
        if (branch && (pair.upper & kUpperEBit)) fail(F("branch with E-bit at %04x", pc));
        visited.insert(slot);
        delaySlots.insert(slot);
        // The slot runs before control moves on, so the state that reaches the targets is
        // transferred through both the pair and its slot.
        const ViState after = transfer(transfer(state, image, pc), image, slot);
        // An E-bit pair ends the flow after its slot.
        if (!branch) continue;
        // BAL is followed like B: only its target is queued.
        if (opcode == op::B || opcode == op::BAL) {
            flow.enqueue(targetOf(pair.lower, pc), after);
        } else if (isConditional(opcode)) {
            flow.enqueue(targetOf(pair.lower, pc), after);
            flow.enqueue(nextPc(pc, 2), after);
        } else if (opcode == op::JR) {
            // The register field is bits 11..15, folded to 0..15, and is read from the state
            // before this pair's own transfer.
            const ViValue& value = state.branchView[((pair.lower >> 11) & 0x1F) & 15];
            if (value.unconstrained) {
                unproven.insert(pc);
                continue;
            }
            auto& targets = jrTargets[pc];
            // Each possible VI value becomes one target. Example: 0x45 << 3 gives 0x228. The value
            // -1 becomes 0xFFFFFFF8, which masks to 0x3FF8 outside VU0 mode.
            for (int16_t x : value.members) {
                const uint32_t target = (static_cast<uint32_t>(x) << 3) & jrMask;
                targets.insert(target);
                flow.enqueue(target, after);
            }
        }
    }

    // Each JR is checked again against its final joined state, so a register that lost its bounds
    // during a later join is also reported.
    for (const auto& [pc, targets] : jrTargets) {
        if (!validFlowPc(image, pc)) flowOutside(pc);
        const PairWords pair = readPair(image, pc);
        auto found = flow.states.find(pc);
        if (found != flow.states.end() && found->second.branchView[((pair.lower >> 11) & 0x1F) & 15].unconstrained)
            unproven.insert(pc);
    }
    if (!unproven.empty()) {
        std::vector<std::string> pcs;
        for (uint32_t pc : unproven) pcs.push_back(F("%04x", pc));
        fail("Unproven JR target(s): " + join(pcs, ","));
    }
    // Branches never queue their slots, so a slot that holds a state was entered directly by some
    // flow, and that case is refused.
    for (uint32_t slot : delaySlots)
        if (flow.states.count(slot)) fail("independent delay-slot entry is not supported");

    Reachability result;
    result.pcs.assign(visited.begin(), visited.end());
    // The value-flow path always fills calls; the plain path returns none.
    result.calls = NativeCallInfo{result.pcs, std::move(jrTargets)};
    return result;
}

}  // namespace

Reachability findReachableWithCalls(const Image& image, uint32_t entry) {
    // Plain reachability comes first and is enough unless a reachable pair uses BAL, JR or JALR.
    const std::set<uint32_t> plain = plainReachability(image, entry);
    Reachability result;
    result.pcs.assign(plain.begin(), plain.end());
    if (result.pcs.empty()) return result;
    const bool needsCalls = std::any_of(result.pcs.begin(), result.pcs.end(), [&](uint32_t pc) {
        // Listed slots can lie past the image end, since plainReachability adds them without
        // reading them; those are skipped here.
        if (!pairInImage(image, pc)) return false;
        const PairWords pair = readPair(image, pc);
        return !(pair.upper & kUpperIBit) && in<uint32_t>(lowerOpcode(pair.lower), {op::BAL, op::JR, op::JALR});
    });
    if (!needsCalls) return result;
    // The value flow needs an 8-aligned entry whose pair lies inside the image.
    if (entry % 8 != 0 || !pairInImage(image, entry)) fail("invalid VU entry");
    return flowWithValues(image, entry);
}

std::vector<uint32_t> findReachable(const Image& image, uint32_t entry) {
    return findReachableWithCalls(image, entry).pcs;
}

SuccessorMap pairSuccessors(const Image& image, const std::vector<uint32_t>& pcs, const NativeCallInfo* calls) {
    // Collects only direct targets of B, BAL and conditional branches; these mark delay slots that
    // can also be entered on their own.
    std::set<uint32_t> branchTargets;
    for (uint32_t pc : pcs) {
        const PairWords pair = readPair(image, pc);
        const uint32_t opcode = lowerOpcode(pair.lower);
        if (!(pair.upper & kUpperIBit) && (opcode == op::B || opcode == op::BAL || isConditional(opcode)))
            branchTargets.insert(targetOf(pair.lower, pc));
    }
    std::vector<uint32_t> ordered = pcs;
    std::sort(ordered.begin(), ordered.end());
    SuccessorMap successors;
    for (uint32_t pc : ordered) {
        const uint32_t next = nextPc(pc), afterSlot = nextPc(pc, 2);
        // Pcs are processed in ascending order, so a branch has already set its slot's successors;
        // try_emplace keeps them when the slot's own turn comes.
        successors.try_emplace(pc, std::set<uint32_t>{next});
        const PairWords pair = readPair(image, pc);
        if (pair.upper & kUpperEBit) {
            // The E-bit pair goes on to its slot, and the slot ends the program.
            successors[pc] = {next};
            std::set<uint32_t>& slot = successors[next];
            slot = {kSuccessorEnd};
            // Entered by a branch of its own, the slot is an ordinary pair: the E bit never ran.
            if (branchTargets.count(next)) slot.insert(afterSlot);
            continue;
        }
        if (!isBranchWord(pair.lower, pair.upper)) continue;
        const uint32_t opcode = lowerOpcode(pair.lower);
        // A branch pair goes on to its slot, and the slot then carries the branch's destinations.
        successors[pc] = {next};
        std::set<uint32_t>& slot = successors[next];
        if (opcode == op::JALR) {
            slot = {kSuccessorLeave};
        } else if (opcode == op::B || opcode == op::BAL) {
            slot = {targetOf(pair.lower, pc)};
        } else if (opcode == op::JR) {
            const std::set<uint32_t>* proven = nullptr;
            if (calls)
                if (auto found = calls->jrTargets.find(pc); found != calls->jrTargets.end()) proven = &found->second;
            // A JR without proven targets, or processed without call info, leaves the given pcs.
            slot = proven && !proven->empty() ? *proven : std::set<uint32_t>{kSuccessorLeave};
        } else {
            // A conditional branch's slot goes to the target or on to the pair after the slot.
            slot = {targetOf(pair.lower, pc), afterSlot};
        }
        // A slot that is also entered by its own branch may fall through to the pair after it.
        if (branchTargets.count(next)) slot.insert(afterSlot);
    }
    const std::set<uint32_t> listed(pcs.begin(), pcs.end());
    // Entries for pcs outside the list, such as a slot past the last listed pair, are dropped, and
    // any successor outside the list becomes kSuccessorLeave. Example: a target 0x500 missing from
    // pcs is mapped to kSuccessorLeave.
    for (auto it = successors.begin(); it != successors.end();) {
        if (!listed.count(it->first)) {
            it = successors.erase(it);
            continue;
        }
        std::set<uint32_t> fixed;
        for (uint32_t s : it->second)
            fixed.insert(s == kSuccessorEnd || s == kSuccessorLeave || listed.count(s) ? s : kSuccessorLeave);
        it->second = std::move(fixed);
        ++it;
    }
    return successors;
}

}  // namespace verdax::vu1lift
