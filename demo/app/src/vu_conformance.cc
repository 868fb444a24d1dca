// Every registered VU function, found in a micro memory of the disc's VU tails by its own registration, runs from
// chosen and random states, and its whole visible result (vector and integer registers, accumulator, Q, I, clip, MAC
// and status flags, data memory, kicks, and the cycles it took) is compared with what the interpreter computes from
// the same state. No demo program reads the MAC and status flags, but the states start with flags left by earlier
// programs, so a function that clears or keeps flags it should not shows.
//
// Lifted code runs a straight stretch of pairs on fixed cycle offsets when everything it reads from before the
// stretch is ready, and pair by pair with waits otherwise; the second way is taken only when a result is still
// on its way. So after the chosen and random states, each function runs again from states that put one result
// on its way exactly when the function first reads it (one state per register lane and pair found in the
// interpreter's runs), and from states with a division result arriving at Q at each pair's cycle, with the status
// bits it sets.
//
// A reset asked for while a function runs is noticed where the function looks for one (its entry and the targets of
// its jumps); the runtime can make it arrive at a chosen look, so the function stops at the same place every time
// and what it leaves is compared with the interpreter stopped at that place.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <stdexcept>

#include "conformance.h"
#include "game_files.h"
#include "runtime/ps2_vu1_lift.h"
#include "vu_interpreter.h"
#include "vu_lifted.h"

namespace verdax::game {

namespace {

constexpr int kChosenStates = 5;
constexpr int kRandomStates = 6;

struct Random {
    uint64_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state >> 16);
    }
};

float floatOf(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// A float of ordinary size: random sign, exponent within 2^-8 .. 2^8, random mantissa.
float ordinary(Random& r) {
    const uint32_t exponent = 127 - 8 + r.next() % 17;
    return floatOf((r.next() & 0x80000000u) | exponent << 23 | (r.next() & 0x7FFFFFu));
}

// Chosen values: zeros of both signs, ties, and the edges of the VU's number range.
float chosen(int state, uint32_t index, Random& r) {
    static const float plain[] = {1.0f, 2.0f, -1.0f, 0.5f, 0.25f, 3.0f, -2.0f, 4.0f};
    static const float edges[] = {0.0f, -0.0f, 1e30f, -1e30f, 1e-30f, 255.5f, -1e-20f, 65536.0f};
    switch (state) {
    case 0: return plain[index % 8];
    case 1: return 1.0f;  // every lane alike: ties everywhere, vertices on the clip planes
    case 2: return index % 3 == 0 ? 0.0f : -0.0f;  // zeros: divisions by zero, signs of zero
    case 3: return edges[(index * 5 + 3) % 8];
    default: return edges[r.next() % 8] * plain[r.next() % 8];
    }
}

// A state: registers and data memory, with every window's element count in its header's x word, and the
// pipeline: in some states earlier results are still on their way when the function starts (their registers
// ready a few cycles later), so the lifted code must wait rather than take its fixed-timing paths.
struct VuStart {
    vl::VuState st{};
    std::vector<uint8_t> data;
    uint64_t ready[vl::kReadySlots] = {};
    bool qComing = false;  // a division result on its way to Q, arriving at qAt with the status bits qFlags
    float qNext = 0;
    uint64_t qAt = 0;
    uint32_t qFlags = 0;
};
static_assert(vl::kReadySlots == VuMachine::kSlots, "the runtime and the interpreter number register lanes alike");

VuStart makeState(bool vu0, int number, uint64_t seed) {
    Random r{seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(number) + 1};
    VuStart s;
    s.data.assign(vu0 ? kVu0DataSize : kVu1DataSize, 0);
    const bool random = number >= kChosenStates;
    auto value = [&](uint32_t index) { return random ? ordinary(r) : chosen(number, index, r); };
    for (uint32_t w = 0; w < s.data.size() / 4; ++w) {
        const uint32_t bits = bitsOf(value(w));
        std::memcpy(s.data.data() + 4 * w, &bits, 4);
    }
    for (int reg = 1; reg < 32; ++reg)
        for (int l = 0; l < 4; ++l) s.st.vf[reg][l] = value(static_cast<uint32_t>(reg * 4 + l));
    s.st.vf[0][3] = 1.0f;  // vf0 reads as (0, 0, 0, 1)
    for (int reg = 1; reg < 16; ++reg) s.st.vi[reg] = static_cast<int16_t>(r.next());
    for (float& a : s.st.acc) a = value(r.next() % 64);
    s.st.i = value(7);
    s.st.q = value(9);
    s.st.clip = r.next() & 0xFFFFFFu;
    s.st.top = r.next() & 0x3FFu;
    if (number % 2 == 1)
        for (uint64_t& slot : s.ready) slot = r.next() % 48;
    // Counts: one element, none or fewer (a program still runs its loop once), a full window, a few.
    static const int32_t kCounts[kChosenStates] = {1, 3, 0, -2, 40};
    const int32_t count = random ? static_cast<int32_t>(1 + r.next() % 8) : kCounts[number];
    const uint32_t window = vu0 ? 0x80 : 0x100;
    for (uint32_t header = 0; header < s.data.size() / 16; header += window) {
        const uint32_t word = static_cast<uint32_t>(count);
        std::memcpy(s.data.data() + 16 * header, &word, 4);
    }
    // Flags left by earlier programs, in all but every third state: a function must keep what it does not set.
    if (number % 3 != 2) {
        s.st.mac = r.next() & 0xFFFFu;
        s.st.status = r.next() & 0xFFFu;
    }
    return s;
}

std::string hex(uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

// The first place where the lifted run and the interpreter differ, or empty.
std::string compare(const vl::Run& lifted, const std::vector<uint8_t>& liftedData, const VuMachine& m,
                    const std::vector<uint8_t>& data) {
    for (int reg = 1; reg < 32; ++reg)
        for (int l = 0; l < 4; ++l)
            if (bitsOf(lifted.st.vf[reg][l]) != bitsOf(m.vf[reg][l]))
                return "vf" + std::to_string(reg) + "xyzw"[l] + " 0x" + hex(bitsOf(lifted.st.vf[reg][l]), 8) +
                    ", the interpreter 0x" + hex(bitsOf(m.vf[reg][l]), 8);
    for (int reg = 1; reg < 16; ++reg)
        if ((static_cast<uint32_t>(lifted.st.vi[reg]) & 0xFFFFu) != m.vi[reg])
            return "vi" + std::to_string(reg) + " 0x" + hex(static_cast<uint32_t>(lifted.st.vi[reg]) & 0xFFFFu, 4) +
                ", the interpreter 0x" + hex(m.vi[reg], 4);
    for (int l = 0; l < 4; ++l)
        if (bitsOf(lifted.st.acc[l]) != bitsOf(m.acc[l]))
            return std::string("acc") + "xyzw"[l] + " 0x" + hex(bitsOf(lifted.st.acc[l]), 8) + ", the interpreter 0x" +
                hex(bitsOf(m.acc[l]), 8);
    if (bitsOf(lifted.st.q) != bitsOf(m.q))
        return "Q 0x" + hex(bitsOf(lifted.st.q), 8) + ", the interpreter 0x" + hex(bitsOf(m.q), 8);
    if (bitsOf(lifted.st.i) != bitsOf(m.i))
        return "I 0x" + hex(bitsOf(lifted.st.i), 8) + ", the interpreter 0x" + hex(bitsOf(m.i), 8);
    if ((lifted.st.clip & 0xFFFFFFu) != m.clip)
        return "clip flags 0x" + hex(lifted.st.clip, 6) + ", the interpreter 0x" + hex(m.clip, 6);
    if ((lifted.st.mac & 0xFFFFu) != m.mac)
        return "MAC flags 0x" + hex(lifted.st.mac, 4) + ", the interpreter 0x" + hex(m.mac, 4);
    if ((lifted.st.status & 0xFFFu) != m.status)
        return "status flags 0x" + hex(lifted.st.status, 3) + ", the interpreter 0x" + hex(m.status, 3);
    if (lifted.qQueued != m.qComing ||
        (m.qComing && (lifted.qReady != m.qAt || bitsOf(lifted.qPending) != bitsOf(m.qNext) ||
                       (lifted.qStatus & 0x30u) != m.qFlags)))
        return std::string("a division ") + (lifted.qQueued ? "on its way to Q" : "done") +
            " at the end, the interpreter's " + (m.qComing ? "on its way" : "done");
    if (lifted.kicks != m.kicks)
        return std::to_string(lifted.kicks) + " kicks, the interpreter " + std::to_string(m.kicks);
    if (lifted.kicks && (static_cast<uint32_t>(lifted.lastKick) & 0xFFFFu) != m.lastKick)
        return "kick from 0x" + hex(static_cast<uint32_t>(lifted.lastKick) & 0xFFFFu, 4) + ", the interpreter 0x" +
            hex(m.lastKick, 4);
    for (size_t at = 0; at < data.size(); at += 4)
        if (std::memcmp(liftedData.data() + at, data.data() + at, 4) != 0) {
            uint32_t a, b;
            std::memcpy(&a, liftedData.data() + at, 4);
            std::memcpy(&b, data.data() + at, 4);
            return "data memory qword 0x" + hex(at / 16, 3) + " word " + std::to_string(at / 4 % 4) + " 0x" +
                hex(a, 8) + ", the interpreter 0x" + hex(b, 8);
        }
    return "";
}

// What the run leaves for the program after it: its cycle, the cycle each register lane becomes readable, the latest
// of them, and an integer result that a branch right after it would not see yet. Empty when they agree.
//
// A function a reset stopped may leave an earlier latest ready cycle, never a later one: lifted code leaves out a
// pair's update of it when a later pair on every path to the end covers it, and a reset between the two cuts
// that path.
std::string compareTiming(const VuStart& start, const vl::Run& lifted, const VuMachine& m, const VuTrace& trace,
                          bool cancelled = false) {
    if (lifted.cycle != m.cycle)
        return std::to_string(lifted.cycle) + " cycles, the interpreter " + std::to_string(m.cycle);
    // Lifted code leaves out the readiness of a result nothing in the function reads again, so a lane's readiness
    // is either the start's or one the interpreter gave it on the way.
    for (int slot = 0; slot < VuMachine::kSlots; ++slot) {
        const std::vector<uint64_t>& given = trace.readyAt[slot];
        if (lifted.ready[slot] != start.ready[slot] &&
            std::find(given.begin(), given.end(), lifted.ready[slot]) == given.end())
            return "register lane " + std::to_string(slot) + " readable from cycle " +
                std::to_string(lifted.ready[slot]) + ", which the interpreter never gives it";
    }
    if (cancelled ? lifted.horizon > m.horizon : lifted.horizon != m.horizon)
        return "results readable from cycle " + std::to_string(lifted.horizon) + ", the interpreter " +
            std::to_string(m.horizon);
    if (lifted.branchValid != m.branchOld ||
        (m.branchOld &&
         (lifted.branchReg != m.branchReg || (static_cast<uint32_t>(lifted.branchValue) & 0xFFFFu) != m.branchValue)))
        return "the value a branch after it reads of vi" + std::to_string(lifted.branchValid ? lifted.branchReg : 0) +
            " differs from the interpreter's";
    return "";
}

// The pcs where the function looks whether a reset was asked for while it runs: every target of a branch in
// the pairs it can reach (a JR's being the return pcs of its BALs), and its entry when it branches at all or does
// not start at its lowest pair. The delay slot of a branch or of the end runs as part of that pair.
std::vector<uint32_t> resetPoints(const VuImage& image, uint32_t entry) {
    const uint32_t mask = static_cast<uint32_t>(image.bytes.size() - 1) & ~7u;
    std::set<uint32_t> walked{entry & mask}, reachable{entry & mask}, points, returns;
    std::vector<uint32_t> work{entry & mask};
    bool branches = false, jr = false;
    auto reach = [&](uint32_t pc) {
        reachable.insert(pc & mask);
        if (walked.insert(pc & mask).second) work.push_back(pc & mask);
    };
    for (;;) {
        if (work.empty() && jr)  // a JR returns to the pair after each BAL's delay slot
            for (uint32_t pc : returns) reach(pc);
        if (work.empty()) break;
        const uint32_t pc = work.back();
        work.pop_back();
        uint32_t lower, upper;
        std::memcpy(&lower, image.bytes.data() + pc, 4);
        std::memcpy(&upper, image.bytes.data() + pc + 4, 4);
        const uint32_t op = lower >> 25;
        const bool branch = !(upper & 0x80000000u) && vuBranch(lower) && op != 0x25;  // a JALR's target is unknown
        if (upper & 0x40000000u) {  // E bit: its delay slot ends the program
            reachable.insert((pc + 8) & mask);
            continue;
        }
        if (!branch) {
            reach(pc + 8);
            continue;
        }
        branches = true;
        reachable.insert((pc + 8) & mask);
        if (op == 0x24) {
            jr = true;
            continue;
        }
        const int32_t imm11 = static_cast<int32_t>(lower << 21) >> 21;
        const uint32_t target = (pc + 8 + static_cast<uint32_t>(imm11 * 8)) & mask;
        points.insert(target);
        reach(target);
        if (op == 0x21) returns.insert((pc + 16) & mask);
        if (op >= 0x28) reach(pc + 16);
    }
    if (jr)
        for (uint32_t pc : returns) points.insert(pc);
    if (branches || *reachable.begin() != (entry & mask)) points.insert(entry & mask);
    return {points.begin(), points.end()};
}

// Runs the lifted function from the state; false when it did not complete. A reset that cancels it sets reset.
bool runLifted(const vl::Registration& r, const VuStart& s, vl::Run& run, std::vector<uint8_t>& data,
               std::string& error, bool* reset = nullptr) {
    data = s.data;
    run.st = s.st;
    run.mem = data.data();
    std::memcpy(run.ready, s.ready, sizeof run.ready);
    run.qQueued = s.qComing;
    run.qPending = s.qNext;
    run.qReady = s.qAt;
    run.qStatus = s.qFlags;
    try {
        r.fn(run);
    } catch (const vl::ResetCanceled&) {
        error = "reset while running";
        if (reset) *reset = true;
        return false;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    if (run.declined) {
        error = "the lifted function declined to run";
        return false;
    }
    return true;
}

VuMachine machineOf(const VuStart& s, uint32_t pc) {
    VuMachine m;
    std::memcpy(m.vf, s.st.vf, sizeof m.vf);
    for (int reg = 0; reg < 16; ++reg) m.vi[reg] = static_cast<uint16_t>(s.st.vi[reg]);
    std::memcpy(m.acc, s.st.acc, sizeof m.acc);
    m.i = s.st.i;
    m.q = s.st.q;
    m.clip = s.st.clip & 0xFFFFFFu;
    m.mac = s.st.mac & 0xFFFFu;
    m.status = s.st.status & 0xFFFu;
    m.top = s.st.top;
    m.pc = pc;
    std::memcpy(m.ready, s.ready, sizeof m.ready);
    m.qComing = s.qComing;
    m.qNext = s.qNext;
    m.qAt = s.qAt;
    m.qFlags = s.qFlags;
    return m;
}

}  // namespace

void vuConformance(const std::filesystem::path& discFolder, bool vu0, ConformancePart& part) {
    part = ConformancePart{};
    auto fail = [&](const std::string& what) {
        ++part.differing;
        if (part.first.empty()) part.first = what;
    };
    std::vector<VuImage> images;
    for (const char* file : {"SLES_000.01", "ZID_00.IRU"}) {
        std::vector<uint8_t> bytes;
        std::vector<VuImage> tail;
        std::string error;
        if (!readFile(discFolder / file, bytes, error) || !readVuTail(bytes, tail, error)) {
            fail(std::string(file) + ": " + error);
            continue;
        }
        for (VuImage& image : tail)
            if (image.vu0 == vu0) images.push_back(std::move(image));
    }

    // Each function once, in the order of its first registration, with the first image that holds it.
    std::vector<void (*)(vl::Run&)> order;
    std::map<void (*)(vl::Run&), std::pair<const vl::Registration*, const VuImage*>> found;
    for (const vl::Registration* r : vl::registrations()) {
        if (r->vu0 != vu0) continue;
        auto [at, fresh] = found.try_emplace(r->fn, nullptr, nullptr);
        if (fresh) order.push_back(r->fn);
        if (at->second.second) continue;
        for (const VuImage& image : images)
            if (vl::registrationMatches(*r, image.bytes.data(), image.bytes.size(), image.hash)) {
                at->second = {r, &image};
                break;
            }
    }
    part.functions = static_cast<uint32_t>(order.size());

    for (size_t n = 0; n < order.size(); ++n) {
        const vl::Registration* const r = found[order[n]].first;
        const VuImage* const image = found[order[n]].second;
        if (!r || !image) {
            fail(std::string(vu0 ? "VU0" : "VU1") + " function " + std::to_string(n + 1) +
                 ": no micro memory of the disc holds its code");
            continue;
        }
        const std::string where = std::string(vu0 ? "VU0" : "VU1") + " function at pc 0x" + hex(r->pc, 4) +
            " of image " + hex(image->hash, 16);
        // A footprint names the bytes the function is made of; the fixed flush functions run only theirs.
        const uint32_t stopAt = r->length && !r->runs ? (r->start != ~0u ? r->start : r->pc) + r->length : ~0u;
        ++part.ran;
        // One run from a state, compared; the interpreter's trace when asked for. The fixed flush functions only
        // step through their pairs (the runtime notes each one) and keep no cycles.
        bool stepsOnly = false;
        auto check = [&](const VuStart& start, const std::string& state, VuTrace* trace) {
            vl::Run run;
            std::vector<uint8_t> liftedData;
            std::string error;
            ++part.cases;
            if (start.qComing ||
                std::any_of(std::begin(start.ready), std::end(start.ready), [](uint64_t at) { return at > 0; }))
                ++part.waiting;
            if (!runLifted(*r, start, run, liftedData, error)) {
                fail(where + ", " + state + ": " + error);
                return;
            }
            VuMachine m = machineOf(start, r->pc);
            std::vector<uint8_t> data = start.data;
            VuTrace own;
            if (!trace) trace = &own;
            if (!interpretVu(m, image->bytes.data(), image->bytes.size(), data.data(), vu0, stopAt, error, trace)) {
                fail(where + ", " + state + ": " + error);
                return;
            }
            std::string difference = compare(run, liftedData, m, data);
            const uint32_t pcMask = vu0 ? 0x0FFFu : 0x3FFFu;
            if (difference.empty() && (run.st.pc & pcMask) != (m.pc & pcMask))
                difference = "ends before pc 0x" + hex(run.st.pc, 4) + ", the interpreter 0x" + hex(m.pc, 4);
            stepsOnly = !run.flushedPcs.empty();
            if (difference.empty() && stepsOnly) {
                std::vector<uint32_t> pairs;
                for (const auto& issue : trace->issues) pairs.push_back(issue.first);
                if (pairs != run.flushedPcs) difference = "the pairs stepped through differ from the interpreter's";
            }
            if (difference.empty() && !stepsOnly) difference = compareTiming(start, run, m, *trace);
            if (!difference.empty()) fail(where + ", " + state + ": " + difference);
        };
        // States whose pipeline is empty at the start give the cycles at which the function first reads each
        // register lane and issues each pair.
        std::vector<std::pair<int, VuTrace>> traces;
        std::vector<VuStart> starts;
        for (int number = 0; number < kChosenStates + kRandomStates; ++number) {
            starts.push_back(makeState(vu0, number, n + 1));
            const VuStart& start = starts.back();
            const bool idle = number % 2 == 0;
            if (idle) traces.emplace_back(number, VuTrace{});
            check(start, "state " + std::to_string(number), idle ? &traces.back().second : nullptr);
        }
        // A reset asked for while the function runs, arriving at its first, second, middle and last look for one,
        // from a chosen and a random state, and from the state in which the function looks most often (its loops
        // go round most, so a look comes after results have landed): the function stops where it looks, and
        // leaves its registers, flags, data memory and timing as the program stands there. Asked for one look
        // after its last, it ends as usual.
        if (!stepsOnly) {
            const std::vector<uint32_t> points = resetPoints(*image, r->pc);
            // How often the interpreter's whole run from each state looks for a reset (or why it cannot run it).
            std::vector<std::string> errors(starts.size());
            std::vector<uint32_t> looksOf(starts.size(), 0);
            int busiest = 0;
            for (size_t number = 0; number < starts.size(); ++number) {
                VuMarks marks{points, 0, 0};
                VuMachine whole = machineOf(starts[number], r->pc);
                std::vector<uint8_t> scratch = starts[number].data;
                if (!interpretVu(whole, image->bytes.data(), image->bytes.size(), scratch.data(), vu0, stopAt,
                                 errors[number], nullptr, &marks))
                    continue;
                looksOf[number] = marks.reached;
                if (marks.reached > looksOf[static_cast<size_t>(busiest)]) busiest = static_cast<int>(number);
            }
            std::vector<int> resetStates{0, kChosenStates + 1};
            if (std::find(resetStates.begin(), resetStates.end(), busiest) == resetStates.end())
                resetStates.push_back(busiest);
            for (const int number : resetStates) {
                const VuStart& start = starts[static_cast<size_t>(number)];
                if (!errors[static_cast<size_t>(number)].empty()) {
                    fail(where + ", state " + std::to_string(number) + ": " + errors[static_cast<size_t>(number)]);
                    continue;
                }
                const uint32_t looks = looksOf[static_cast<size_t>(number)];
                std::string error;
                std::set<uint32_t> arrivals{1, 2, (looks + 1) / 2, looks, looks + 1};
                for (const uint32_t at : arrivals) {
                    if (at == 0) continue;
                    const std::string state = "state " + std::to_string(number) + " with a reset at its look " +
                        std::to_string(at) + " of " + std::to_string(looks);
                    ++part.cases;
                    ++part.resets;
                    vl::Run run;
                    std::vector<uint8_t> liftedData;
                    bool reset = false;
                    vl::requestResetAfter(at + 1);  // its first look is on entry, before any pair
                    const bool completed = runLifted(*r, start, run, liftedData, error, &reset);
                    vl::requestReset(false);
                    if (!completed && !reset) {
                        fail(where + ", " + state + ": " + error);
                        continue;
                    }
                    if (reset != (at <= looks)) {
                        fail(where + ", " + state + ": " + (reset ? "cancelled" : "not cancelled") +
                             ", the interpreter reaches " + std::to_string(looks) + " places that look");
                        continue;
                    }
                    VuMachine m = machineOf(start, r->pc);
                    std::vector<uint8_t> data = start.data;
                    VuTrace trace;
                    VuMarks stop{points, at, 0};
                    if (!interpretVu(m, image->bytes.data(), image->bytes.size(), data.data(), vu0, stopAt, error,
                                     &trace, &stop)) {
                        fail(where + ", " + state + ": " + error);
                        continue;
                    }
                    std::string difference = compare(run, liftedData, m, data);
                    const uint32_t pcMask = vu0 ? 0x0FFFu : 0x3FFFu;
                    if (difference.empty() && !reset && (run.st.pc & pcMask) != (m.pc & pcMask))
                        difference = "ends before pc 0x" + hex(run.st.pc, 4) + ", the interpreter 0x" + hex(m.pc, 4);
                    if (difference.empty()) difference = compareTiming(start, run, m, trace, reset);
                    if (!difference.empty()) fail(where + ", " + state + ": " + difference);
                }
            }
        }
        // Each wait and each arrival once from chosen values and once from random ones.
        std::set<std::tuple<bool, int, uint32_t>> waited;  // (random, lane, pair) already made to wait
        std::set<std::pair<bool, uint64_t>> arrivals;
        for (const auto& [number, trace] : traces) {
            const bool random = number >= kChosenStates;
            for (const VuTrace::Read& read : trace.inputs) {
                if (!waited.insert({random, read.slot, read.pc}).second) continue;
                VuStart start = starts[static_cast<size_t>(number)];
                start.ready[read.slot] = read.cycle + 1 + read.cycle % 3;
                check(start,
                      "state " + std::to_string(number) + " waiting for lane " + std::to_string(read.slot) +
                          " at pc 0x" + hex(read.pc, 4),
                      nullptr);
            }
            if (stepsOnly) continue;  // without cycles no Q arrives
            for (const auto& [pc, cycle] : trace.issues) {
                if (!arrivals.insert({random, cycle + 1}).second) continue;
                VuStart start = starts[static_cast<size_t>(number)];
                start.qComing = true;
                start.qNext = -0.75f - static_cast<float>(cycle);
                start.qAt = cycle + 1;
                static const uint32_t kDivisionFlags[3] = {0, kStatusInvalid, kStatusDivide};
                start.qFlags = kDivisionFlags[cycle % 3];
                check(start,
                      "state " + std::to_string(number) + " with Q arriving at cycle " + std::to_string(cycle + 1),
                      nullptr);
            }
        }
    }
}

}  // namespace verdax::game
