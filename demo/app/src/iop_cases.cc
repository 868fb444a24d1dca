#include "iop_cases.h"

#include <cstring>

namespace verdax::game {

namespace {

struct Random {
    uint32_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

std::vector<uint8_t> bytesOf(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(p, p + size);
}

std::vector<uint8_t> words(const std::vector<uint32_t>& values) {
    return bytesOf(values.data(), values.size() * 4);
}

std::vector<uint8_t> text(const std::string& s) { return bytesOf(s.c_str(), s.size() + 1); }

std::vector<uint8_t> randomBytes(Random& r, size_t size) {
    std::vector<uint8_t> out(size);
    for (uint8_t& b : out) b = static_cast<uint8_t>(r.next());
    return out;
}

// A sound request block: command, id, volume, points and 16 envelope points.
std::vector<uint8_t> soundBlock(uint32_t command, uint32_t id, uint32_t volume, uint32_t points, Random& r) {
    uint32_t head[4] = {command, id, volume, points};
    std::vector<uint8_t> out = bytesOf(head, sizeof head);
    for (int i = 0; i < 16; ++i) {
        const uint16_t point = static_cast<uint16_t>(r.next());
        out.push_back(static_cast<uint8_t>(point));
        out.push_back(static_cast<uint8_t>(point >> 8));
    }
    return out;
}

}  // namespace

const char* iopFunctionName(uint32_t function) {
    static const char* const names[kIopFunctionCount] = {
        "checksum_bytes", "sort_words",      "pack_records", "scale_values", "mix_halves",
        "string_hash",    "compare_strings", "count_bits",   "module_start", "sound_request"};
    return names[function];
}

std::vector<GuestCase> iopCases(int module) {
    Random r{0x9E3779B9u ^ static_cast<uint32_t>(module) * 0x85EBCA6Bu};
    std::vector<GuestCase> cases;
    auto add = [&](IopFunction f, std::vector<GuestArgument> arguments, std::vector<std::vector<uint8_t>> buffers) {
        cases.push_back({f, std::move(arguments), std::move(buffers), f == kSortWords});
    };

    // Checksums: nothing, one byte at its largest, a block long enough for both sums to wrap their modulus.
    add(kChecksumBytes, {buffer(0), word(0)}, {{0}});
    add(kChecksumBytes, {buffer(0), word(1)}, {{0xFF}});
    add(kChecksumBytes, {buffer(0), word(64)}, {randomBytes(r, 64)});
    add(kChecksumBytes, {buffer(0), word(6000)}, {std::vector<uint8_t>(6000, 0xFF)});

    // Sorting: empty, one word, sorted, reversed, many ties, words above 2^31 (unsigned order).
    add(kSortWords, {buffer(0), word(0)}, {words({7})});
    add(kSortWords, {buffer(0), word(1)}, {words({7, 3})});
    add(kSortWords, {buffer(0), word(8)}, {words({1, 2, 3, 4, 5, 6, 7, 8})});
    add(kSortWords, {buffer(0), word(8)}, {words({8, 7, 6, 5, 4, 3, 2, 1})});
    {
        std::vector<uint32_t> ties(24), wide(9);
        for (uint32_t& w : ties) w = r.next() % 4;
        for (uint32_t& w : wide) w = r.next();
        add(kSortWords, {buffer(0), word(24)}, {words(ties)});
        add(kSortWords, {buffer(0), word(9)}, {words(wide)});
    }

    // Packed records (11 bytes each): none, and a dozen with negative deltas and every stamp shift.
    add(kPackRecords, {buffer(0), buffer(1), word(0)}, {std::vector<uint8_t>(11), std::vector<uint8_t>(11)});
    add(kPackRecords, {buffer(0), buffer(1), word(12)}, {std::vector<uint8_t>(12 * 11), randomBytes(r, 12 * 11)});

    // Scaling: a zero denominator (taken as one), negative factors, and products whose high word is not zero.
    // Values stay small enough that the signed product never overflows, which C leaves undefined.
    auto values = [&](uint32_t n, uint32_t limit) {
        std::vector<uint32_t> v(n);
        for (uint32_t& x : v) x = static_cast<uint32_t>(static_cast<int32_t>(r.next() % (2 * limit)) - static_cast<int32_t>(limit));
        return words(v);
    };
    add(kScaleValues, {buffer(0), word(6), word(3), word(0)}, {values(6, 1000)});
    add(kScaleValues, {buffer(0), word(6), word(static_cast<uint32_t>(-7)), word(5)}, {values(6, 30000)});
    add(kScaleValues, {buffer(0), word(6), word(12345), word(static_cast<uint32_t>(-13))}, {values(6, 30000)});
    add(kScaleValues, {buffer(0), word(0), word(1), word(1)}, {values(1, 10)});

    // Halves: shift amounts 0, in range, 15 and above 15; more halves than the 32 positions of the shift.
    for (uint32_t shift : {0u, 5u, 15u, 23u}) {
        const uint32_t n = shift == 23u ? 40u : 9u;
        add(kMixHalves, {buffer(0), buffer(1), word(n), word(shift)}, {randomBytes(r, 2 * n), randomBytes(r, 2 * n)});
    }
    add(kMixHalves, {buffer(0), buffer(1), word(0), word(3)}, {{0, 0}, {0, 0}});
    // One half whose signed part makes the sum negative, one that leaves it positive: the loop ends on either path.
    add(kMixHalves, {buffer(0), buffer(1), word(1), word(0)}, {{0x34, 0x12}, {0x00, 0x80}});
    add(kMixHalves, {buffer(0), buffer(1), word(1), word(0)}, {{0x01, 0x00}, {0x00, 0x00}});

    // Strings: empty, short, bytes above 127.
    add(kStringHash, {buffer(0)}, {text("")});
    add(kStringHash, {buffer(0)}, {text("Verdmoor Ascent")});
    add(kStringHash, {buffer(0)}, {{0xC3, 0xA9, 0x80, 0xFF, 0x41, 0}});
    add(kCompareStrings, {buffer(0), buffer(1)}, {text("quellmark"), text("quellmark")});
    add(kCompareStrings, {buffer(0), buffer(1)}, {text("quell"), text("quellmark")});
    add(kCompareStrings, {buffer(0), buffer(1)}, {text("quellmark"), text("quell")});
    add(kCompareStrings, {buffer(0), buffer(1)}, {text("battle"), text("bAttle")});
    add(kCompareStrings, {buffer(0), buffer(1)}, {{0x61, 0xE9, 0}, {0x61, 0x41, 0}});
    add(kCompareStrings, {buffer(0), buffer(1)}, {text(""), text("")});

    for (uint32_t v : {0u, 1u, 0x80000000u, 0xFFFFFFFFu, r.next(), r.next()}) add(kCountBits, {word(v)}, {});

    // The start again, after the game's own start with argc 0: its words to sort come from what two imports answer,
    // i * seed + counters[1], and are already in order unless counters[1] lies so close to 2^32 that the later
    // ones wrap; the bits it counts are counters[1]'s. So besides plain arguments, some are worked out from the
    // runtime's answers (import n of a module whose first import is n0 = 4 + 8 * module answers
    // (n * 0x9E3779B1) ^ a for call0 and a * 31 + b + n for call1) and the module's seed (build.sh) to make
    // counters[1] wrap many words, only the last (which then sorts to the front), or be 0 (then the start makes
    // its system call).
    {
        static const uint32_t kSeeds[kIopModuleCount] = {3, 5, 7, 11, 13, 17, 19, 23, 29, 31};
        const uint32_t seed = kSeeds[module];
        const uint32_t first = 4u + 8u * static_cast<uint32_t>(module), key = first * 0x9E3779B1u;
        const uint32_t initial = static_cast<uint8_t>(iopModuleSlot(module).name[0]);
        uint32_t counter0 = key;  // counters[0] after the game's start
        auto start = [&](uint32_t argc) {
            add(kModuleStart, {word(argc)}, {});
            counter0 += key ^ argc;
        };
        auto startWith = [&](uint32_t counter1) {
            const uint32_t wanted = (counter1 - initial - (first + 1)) * 0xBDEF7BDFu;  // 0xBDEF7BDF * 31 = 1
            start((wanted - counter0) ^ key);
        };
        start(1);
        start(0x80000000u);
        startWith(0xFFFFFFF0u);
        start(r.next());
        startWith(0xFFFFFFC0u);
        startWith(0u - 63u * seed);
        startWith(0u);
    }

    if (std::strcmp(iopModuleSlot(module).name, "LIBSD") == 0) {
        // Too short, unknown commands, music with no envelope, with a full one, on a root whose chord wraps the
        // octave, too loud (with and without an envelope); effects past the eight voices they rotate over, one too
        // loud; stop; volume.
        add(kSoundRequest, {buffer(0), word(12)}, {soundBlock(1, 0, 100, 4, r)});
        add(kSoundRequest, {buffer(0), word(48)}, {soundBlock(0, 0, 100, 4, r)});
        add(kSoundRequest, {buffer(0), word(48)}, {soundBlock(9, 0, 100, 4, r)});
        add(kSoundRequest, {buffer(0), word(48)}, {soundBlock(1, 3, 90, 0, r)});
        add(kSoundRequest, {buffer(0), word(48)}, {soundBlock(1, 11, 300, 16, r)});
        add(kSoundRequest, {buffer(0), word(48)}, {soundBlock(1, 7, 127, 40, r)});
        add(kSoundRequest, {buffer(0), word(48)}, {soundBlock(1, 5, 200, 0, r)});  // too loud, no envelope
        for (uint32_t id : {0u, 16u, 33u, 255u, 256u, 1000u, 17u, 5u, 9u})
            add(kSoundRequest, {buffer(0), word(48)}, {soundBlock(2, id, id % 200, 1, r)});
        add(kSoundRequest, {buffer(0), word(48)}, {soundBlock(2, 40, 150, 1, r)});  // too loud
        add(kSoundRequest, {buffer(0), word(48)}, {soundBlock(4, 0, 500, 2, r)});
        add(kSoundRequest, {buffer(0), word(48)}, {soundBlock(4, 0, 20, 2, r)});
        add(kSoundRequest, {buffer(0), word(48)}, {soundBlock(3, 0, 0, 0, r)});
    }
    return cases;
}

}  // namespace verdax::game
