#pragma once

// The VU layer of the demo game's runtime: the state, arithmetic and timing services that lifted VU
// microprograms are written against. It gives every operation its plain meaning (FMAC lanes with their
// MAC and status flags, a cycle counter with stalls on not-yet-ready results, a Q register that arrives
// after its latency), enough to run a lifted segment and check what it computed; it is not an emulator.
#include <immintrin.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

// Lifted functions declare every local their pairs might use and a label for every jump target, and the
// lifted files start with helpers for every operation; in a given file some stay unused. The fixed text
// of the decrementing loads and stores puts a guarded decrement and the access on one line.
#pragma GCC diagnostic ignored "-Wmisleading-indentation"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-label"
#pragma GCC diagnostic ignored "-Wunused-variable"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"

namespace vl {

using V = __m128;

// ---- state ------------------------------------------------------------------------------------

struct VuState {
    alignas(16) float vf[32][4];
    int32_t vi[16];
    alignas(16) float acc[4];
    float i, q, p;
    uint32_t mac;     // 16 bits: zero, sign, underflow, overflow nibbles, lane x in bit 3 of each
    uint32_t status;  // Z S U O I D in bits 0..5, their sticky copies in bits 6..11
    uint32_t clip;    // the last four 6-bit judgements
    uint32_t top, itop;
    uint32_t pc;
};

constexpr std::size_t kReadySlots = 148;

struct Run {
    VuState st{};
    uint8_t* mem = nullptr;
    bool declined = false;

    // Runtime bookkeeping, reached by lifted code only through LiftAccess.
    uint64_t cycle = 0;
    uint64_t ready[kReadySlots] = {};
    uint64_t horizon = 0;
    uint64_t stalledCycles = 0;
    bool qQueued = false;
    float qPending = 0.0f;
    uint32_t qStatus = 0;
    uint64_t qReady = 0;
    uint64_t kickBusyUntil = 0;
    uint32_t kicks = 0;
    int32_t lastKick = 0;
    uint32_t stores = 0;
    bool branchValid = false;
    uint8_t branchReg = 0;
    int32_t branchValue = 0;
    std::vector<uint32_t> flushedPcs;  // pairs run by the fixed flush functions
};

// The pending flag result of the latest FMAC operation. Initialised as { current, mac, sticky }.
struct Flags {
    uint32_t cur;
    uint32_t mac;
    uint32_t extra;
    bool pending = false;
};

// Per-pair timing facts of a lifted segment, in the order the lifter prints them.
struct VuLiftTiming {
    uint32_t readRegs[4];
    uint32_t readMasks[4];
    uint32_t viReads;
    uint32_t viWrites;
    uint32_t accRead;
    uint32_t accWrite;
    uint32_t vfWriteRegs[2];
    uint32_t vfWriteMasks[2];
    uint32_t vfWriteLatencies[2];
    uint32_t viLatency;
    uint32_t maxLatency;
    uint32_t viWriteReg;
    uint32_t flags;
};

// ---- resets -------------------------------------------------------------------------------------

struct ResetCanceled {};

inline std::atomic<bool>& resetFlag() {
    static std::atomic<bool> flag{false};
    return flag;
}
// Looks at the flag left before a reset armed by requestResetAfter arrives; 0 when none is armed.
inline std::atomic<uint32_t>& resetCountdown() {
    static std::atomic<uint32_t> looks{0};
    return looks;
}
// Lifted code looks at the flag on entry and at every label; a reset armed to arrive at a given look stands in
// for one another thread asks for while the program runs, at a place that is the same on every run.
inline bool resetRequested() {
    std::atomic<uint32_t>& countdown = resetCountdown();
    if (countdown.load(std::memory_order_relaxed) != 0 && countdown.fetch_sub(1, std::memory_order_relaxed) == 1)
        resetFlag().store(true, std::memory_order_relaxed);
    return resetFlag().load(std::memory_order_relaxed);
}
inline void requestReset(bool on) {
    resetCountdown().store(0, std::memory_order_relaxed);
    resetFlag().store(on, std::memory_order_relaxed);
}
// The reset arrives at the looks-th look at the flag from now (1: the next one).
inline void requestResetAfter(uint32_t looks) {
    resetFlag().store(false, std::memory_order_relaxed);
    resetCountdown().store(looks, std::memory_order_relaxed);
}
inline void checkReset(Run&) {
    if (resetRequested()) throw ResetCanceled{};
}

// ---- scalar helpers -----------------------------------------------------------------------------

inline float f32(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline uint32_t u32(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The VU has no infinities, NaNs or denormals: the largest exponent counts as a huge number and the
// smallest flushes to a signed zero.
inline float normf(float value) {
    const uint32_t bits = u32(value);
    const uint32_t exponent = (bits >> 23) & 0xFF;
    if (exponent == 0) return f32(bits & 0x80000000u);
    if (exponent == 0xFF) return f32((bits & 0x80000000u) | 0x7F7FFFFFu);
    return value;
}

inline int32_t i16(int32_t value) { return static_cast<int32_t>(static_cast<int16_t>(value & 0xFFFF)); }

// ---- vectors --------------------------------------------------------------------------------------

inline V splat(float value) { return _mm_set1_ps(value); }

template <int Lane>
inline V bc(V v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(Lane, Lane, Lane, Lane));
}

template <unsigned Lane>
inline float lane(V v) {
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return f[Lane];
}

template <unsigned Lane>
inline uint32_t bits(V v) {
    return u32(lane<Lane>(v));
}

// Mask bit 0 is lane x; the lanes named in Mask come from b.
template <unsigned Mask>
inline V blend(V a, V b) {
    const V mask = _mm_castsi128_ps(
        _mm_set_epi32((Mask & 8) ? -1 : 0, (Mask & 4) ? -1 : 0, (Mask & 2) ? -1 : 0, (Mask & 1) ? -1 : 0));
    return _mm_or_ps(_mm_and_ps(mask, b), _mm_andnot_ps(mask, a));
}

inline V norm(V v) {
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    for (float& x : f) x = normf(x);
    return _mm_load_ps(f);
}

inline V vabs(V v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }

// x <- y, y <- z, z <- w, w <- x
inline V mr32(V v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 3, 2, 1)); }

// CLIP: x, y, z judged against +|w| and -|w|, two bits each.
inline uint32_t clipFlags(V v, V w) {
    const float limit = lane<0>(vabs(w));
    uint32_t flags = 0;
    for (int i = 0; i < 3; ++i) {
        alignas(16) float f[4];
        _mm_store_ps(f, v);
        if (f[i] > limit) flags |= 1u << (2 * i);
        if (f[i] < -limit) flags |= 2u << (2 * i);
    }
    return flags;
}

// ---- FMAC ---------------------------------------------------------------------------------------

struct Add {
    static float apply(float a, float b, float) { return a + b; }
    static double exact(float a, float b, float) { return static_cast<double>(a) + b; }
};
struct Sub {
    static float apply(float a, float b, float) { return a - b; }
    static double exact(float a, float b, float) { return static_cast<double>(a) - b; }
};
struct Mul {
    static float apply(float a, float b, float) { return a * b; }
    static double exact(float a, float b, float) { return static_cast<double>(a) * b; }
};
struct MAdd {
    static float apply(float a, float b, float acc) { return acc + a * b; }
    static double exact(float a, float b, float acc) { return acc + static_cast<double>(a) * b; }
};
struct MSub {
    static float apply(float a, float b, float acc) { return acc - a * b; }
    static double exact(float a, float b, float acc) { return acc - static_cast<double>(a) * b; }
};

// One FMAC operation on the lanes of Dest (x = 8 .. w = 1); the result's flags become pending in fl.
template <class Op, unsigned Dest>
inline V fmac(V a, V b, V acc, Flags& fl) {
    alignas(16) float fa[4], fb[4], facc[4], fr[4];
    _mm_store_ps(fa, a);
    _mm_store_ps(fb, b);
    _mm_store_ps(facc, acc);
    uint32_t mac = 0;
    for (int i = 0; i < 4; ++i) {
        const double raw = Op::apply(fa[i], fb[i], facc[i]);
        const float rounded = static_cast<float>(raw);
        fr[i] = normf(rounded);
        if (!(Dest & (8u >> i))) continue;
        const uint32_t laneBit = 8u >> i;
        if (fr[i] == 0.0f) mac |= laneBit;
        if (u32(fr[i]) & 0x80000000u) mac |= laneBit << 4;
        // Underflow is judged on the exact result: the float one rounds a result below half IEEE's smallest
        // denormal to zero, and the VU, without denormals, underflows below its smallest normal number.
        const double exact = Op::exact(fa[i], fb[i], facc[i]);
        if (fr[i] == 0.0f && exact != 0.0 && std::fabs(exact) < FLT_MIN) mac |= laneBit << 8;
        if (raw > FLT_MAX || raw < -FLT_MAX) mac |= laneBit << 12;
    }
    fl.mac = mac;
    fl.cur = ((mac & 0x000F) ? 1u : 0u) | ((mac & 0x00F0) ? 2u : 0u) | ((mac & 0x0F00) ? 4u : 0u) |
        ((mac & 0xF000) ? 8u : 0u);
    fl.pending = true;
    return _mm_load_ps(fr);
}

// ---- FDIV ---------------------------------------------------------------------------------------

constexpr uint32_t kStatusInvalid = 1u << 4;
constexpr uint32_t kStatusDivide = 1u << 5;

inline float div(float a, float b, uint32_t& status) {
    if (b == 0.0f) {
        status = (a == 0.0f) ? kStatusInvalid : kStatusDivide;
        const bool negative = (u32(a) ^ u32(b)) & 0x80000000u;
        return negative ? -FLT_MAX : FLT_MAX;
    }
    return normf(a / b);
}

// ---- data memory (VU1: 16 KiB, VU0: 4 KiB, addressed in quadwords) ----------------------------

inline std::size_t qw1(int32_t address) { return static_cast<std::size_t>(address & 0x3FF) * 16; }
inline std::size_t qw0(int32_t address) { return static_cast<std::size_t>(address & 0xFF) * 16; }

inline V lq(const uint8_t* mem, int32_t address) {
    return _mm_loadu_ps(reinterpret_cast<const float*>(mem + qw1(address)));
}
inline V lq0(const uint8_t* mem, int32_t address) {
    return _mm_loadu_ps(reinterpret_cast<const float*>(mem + qw0(address)));
}

// Mask bit 0 is lane x.
template <unsigned Mask>
inline void storeLanes(uint8_t* at, V value) {
    alignas(16) float f[4];
    _mm_store_ps(f, value);
    for (int i = 0; i < 4; ++i)
        if (Mask & (1u << i)) std::memcpy(at + 4 * i, &f[i], 4);
}

template <unsigned Mask>
inline void storeIntegerLanes(uint8_t* at, int32_t value) {
    const uint32_t word = static_cast<uint32_t>(value) & 0xFFFFu;
    for (int i = 0; i < 4; ++i)
        if (Mask & (1u << i)) std::memcpy(at + 4 * i, &word, 4);
}

inline int32_t loadInteger(const uint8_t* at, int lane) {
    uint32_t word;
    std::memcpy(&word, at + 4 * lane, 4);
    return i16(static_cast<int32_t>(word));
}

template <unsigned Mask, bool Traced>
inline void sq(Run& c, uint8_t* mem, int32_t address, V value, uint32_t) {
    ++c.stores;
    storeLanes<Mask>(mem + qw1(address), value);
}
template <unsigned Mask>
inline void sq0(Run& c, uint8_t* mem, int32_t address, V value) {
    ++c.stores;
    storeLanes<Mask>(mem + qw0(address), value);
}
inline int32_t ilw(const uint8_t* mem, int32_t address, int lane) { return loadInteger(mem + qw1(address), lane); }
inline int32_t ilw0(const uint8_t* mem, int32_t address, int lane) { return loadInteger(mem + qw0(address), lane); }
template <unsigned Mask, bool Traced>
inline void isw(Run& c, uint8_t* mem, int32_t address, int32_t value, uint32_t) {
    ++c.stores;
    storeIntegerLanes<Mask>(mem + qw1(address), value);
}
template <unsigned Mask>
inline void isw0(Run& c, uint8_t* mem, int32_t address, int32_t value) {
    ++c.stores;
    storeIntegerLanes<Mask>(mem + qw0(address), value);
}

// ---- the runtime's side of lifted code ---------------------------------------------------------

struct LiftAccess {
    // FMAC flag results become visible four cycles after their operation.
    struct FlagQueue {
        struct Entry {
            uint64_t ready;
            uint32_t mac, cur, extra;
        };
        static constexpr unsigned kCapacity = 8;
        Entry entries[kCapacity] = {};
        unsigned count = 0;
    };

    static uint64_t* readyTable(Run& c) { return c.ready; }
    static uint64_t cycle(Run& c) { return c.cycle; }

    static void applyFlags(Run& c, const FlagQueue::Entry& e) {
        c.st.mac = e.mac & 0xFFFFu;
        c.st.status = (c.st.status & 0xFF0u) | (e.cur & 0xFu) | (((e.cur | e.extra) & 0x3Fu) << 6);
    }
    static void popFlags(Run& c, FlagQueue& q) {
        applyFlags(c, q.entries[0]);
        for (unsigned i = 1; i < q.count; ++i) q.entries[i - 1] = q.entries[i];
        --q.count;
    }
    static void flagsEnter(Run&, FlagQueue& q) { q.count = 0; }
    static void flagsPush(Run& c, FlagQueue& q, uint64_t cyc, uint32_t mac, uint32_t cur, uint32_t extra) {
        if (q.count == FlagQueue::kCapacity) popFlags(c, q);
        q.entries[q.count++] = {cyc + 4, mac, cur, extra};
    }
    static void flagsSync(Run& c, FlagQueue& q, uint64_t cyc) {
        while (q.count && q.entries[0].ready <= cyc) popFlags(c, q);
    }
    static void flagsLeave(Run& c, FlagQueue& q, uint64_t) {
        while (q.count) popFlags(c, q);
    }
    static bool flagRoom(const FlagQueue& q, unsigned pushes) { return q.count + pushes <= FlagQueue::kCapacity; }

    static void commitDue(Run& c, uint64_t cyc) {
        if (c.qQueued && c.qReady <= cyc) {
            c.st.q = c.qPending;
            c.st.status = (c.st.status & ~0x30u) | c.qStatus | (c.qStatus << 6);
            c.qQueued = false;
        }
    }
    static void tick(Run& c, uint64_t& cyc) {
        ++cyc;
        commitDue(c, cyc);
    }
    static void stall(Run& c, uint64_t& cyc, uint64_t until) {
        if (until <= cyc) return;
        c.stalledCycles += until - cyc;
        cyc = until;
        commitDue(c, cyc);
    }
    static void fdivWait(Run& c, uint64_t& cyc) {
        if (c.qQueued) stall(c, cyc, c.qReady);
        commitDue(c, cyc);
    }
    static void queueQAt(Run& c, uint64_t cyc, float q, unsigned latency, uint32_t status) {
        commitDue(c, cyc);
        c.qQueued = true;
        c.qPending = q;
        c.qStatus = status;
        c.qReady = cyc + latency;
    }
    static void kickWait(Run& c, uint64_t& cyc) { stall(c, cyc, c.kickBusyUntil); }
    static void xgkickAt(Run& c, uint64_t cyc, int32_t address) {
        ++c.kicks;
        c.lastKick = address;
        c.kickBusyUntil = cyc + 1;
    }
    static void clipAt(Run& c, uint64_t, uint32_t flags) {
        c.st.clip = ((c.st.clip << 6) | (flags & 0x3Fu)) & 0xFFFFFFu;
    }
    static void fcsetAt(Run& c, uint64_t, uint32_t value) { c.st.clip = value & 0xFFFFFFu; }

    // A static region may run on fixed offsets only when nothing else arrives before it ends.
    static bool quietUntil(Run& c, uint64_t until) { return !(c.qQueued && c.qReady <= until); }
    static void catchUp(Run& c, uint64_t& synced, uint64_t cyc) {
        commitDue(c, cyc);
        synced = cyc;
    }

    static void leave(Run& c, uint64_t cyc, uint64_t hz, bool bbValid, uint8_t bbReg, int32_t bbVal) {
        commitDue(c, cyc);
        c.cycle = cyc;
        if (hz > c.horizon) c.horizon = hz;
        c.branchValid = bbValid;
        c.branchReg = bbReg;
        c.branchValue = bbVal;
    }

    // Accepts a segment's timing table once: pcs ascending inside micro memory, masks and latencies sane.
    static bool validate(Run&, const VuLiftTiming* timing, const uint16_t* pcs, std::size_t count,
                         std::atomic<int>& state, const char*) {
        int seen = state.load(std::memory_order_acquire);
        if (seen == 0) {
            bool ok = count > 0;
            for (std::size_t n = 0; ok && n < count; ++n) {
                ok = pcs[n] % 8 == 0 && pcs[n] < 0x4000 && (n == 0 || pcs[n - 1] < pcs[n]);
                for (int k = 0; ok && k < 4; ++k) ok = timing[n].readMasks[k] <= 15 && timing[n].readRegs[k] < 32;
                ok = ok && timing[n].maxLatency <= 64 && timing[n].viWriteReg < 16;
            }
            seen = ok ? 1 : 2;
            state.store(seen, std::memory_order_release);
        }
        return seen == 1;
    }

    static void begin(Run& c, uint32_t pc, int32_t*) { c.flushedPcs.push_back(pc); }
    static void end(Run&, uint32_t) {}
};

// ---- registration of lifted functions ------------------------------------------------------------

struct Registration {
    uint64_t hash;
    uint32_t pc;
    void (*fn)(Run&);
    uint32_t length;
    uint32_t start = ~0u;
    bool vu0 = false;
    const uint32_t* runs = nullptr;
    std::size_t runCount = 0;
};

inline std::vector<const Registration*>& registrations() {
    static std::vector<const Registration*> all;
    return all;
}

struct Registrar {
    Registrar(const Registration* table, std::size_t count) {
        for (std::size_t n = 0; n < count; ++n) registrations().push_back(&table[n]);
    }
};

// ---- finding the lifted function for a micro memory ------------------------------------------------
//
// A registration names its function under one of three hashes, all 64-bit FNV-1a:
//  - length 0 and no runs: the hash of the whole micro memory (kImageHashBasis); the key under which the
//    port knows an image, and the form of every VU0 registration;
//  - length > 0: the footprint, the bytes from start (or pc when start is ~0u) on for length bytes;
//  - runs: the footprint of the runs' bytes one after another, runs given as (first pc, byte length) pairs.
// Footprints start from a basis of their own, so a footprint never equals the hash of a whole image, and
// they match a function in every image that holds its code, whatever else the game uploaded.

constexpr uint64_t kFnvPrime = 0x100000001b3ull;
constexpr uint64_t kImageHashBasis = 0xcbf29ce484222325ull;
constexpr uint64_t kFootprintBasis = 0x5645524441585655ull;

inline uint64_t fnv1a(uint64_t hash, const uint8_t* bytes, std::size_t count) {
    for (std::size_t n = 0; n < count; ++n) hash = (hash ^ bytes[n]) * kFnvPrime;
    return hash;
}

inline uint64_t imageHash(const uint8_t* image, std::size_t size) { return fnv1a(kImageHashBasis, image, size); }

inline uint64_t footprintHash(const uint8_t* image, std::size_t size, uint32_t from, uint32_t length) {
    if (from > size || length > size - from) return 0;
    return fnv1a(kFootprintBasis, image + from, length);
}

// True when the registration's hash holds for this micro memory; `whole` is imageHash of it.
inline bool registrationMatches(const Registration& r, const uint8_t* image, std::size_t size, uint64_t whole) {
    if (r.runs) {
        uint64_t hash = kFootprintBasis;
        for (std::size_t n = 0; n < r.runCount; ++n) {
            const uint32_t from = r.runs[2 * n], length = r.runs[2 * n + 1];
            if (from > size || length > size - from) return false;
            hash = fnv1a(hash, image + from, length);
        }
        return hash == r.hash;
    }
    if (r.length) return footprintHash(image, size, r.start != ~0u ? r.start : r.pc, r.length) == r.hash;
    return whole == r.hash;
}

// The function registered for a program starting at pc in this micro memory, or null. A registration of
// the whole image wins over a footprint.
inline const Registration* findRegistration(const uint8_t* image, std::size_t size, uint32_t pc, bool vu0) {
    const uint64_t whole = imageHash(image, size);
    const Registration* footprint = nullptr;
    for (const Registration* r : registrations()) {
        if (r->pc != pc || r->vu0 != vu0 || !registrationMatches(*r, image, size, whole)) continue;
        if (!r->runs && !r->length) return r;
        if (!footprint) footprint = r;
    }
    return footprint;
}

}  // namespace vl
