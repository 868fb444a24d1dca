#include "ee_cases.h"

#include <cstring>

namespace verdax::game {

namespace {

std::vector<uint8_t> wordsOf(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> out;
    for (uint32_t v : values)
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(v >> (8 * b)));
    return out;
}

std::vector<uint8_t> textOf(const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s) + 1); }

constexpr uint32_t fx(int32_t whole) { return static_cast<uint32_t>(whole) << 16; }

}  // namespace

const char* eeFunctionName(uint32_t function) {
    static const char* const names[kEeFunctionCount] = {
        "fx_div",    "fx_sqrt",    "fx_atan2",       "fx_sin",     "float_bits", "fx_from_float_bits",
        "rng_range", "copy_bytes", "format_decimal", "format_hex", "join_name",  "vec_normalize",
        "memset",    "game_main",  "game_main"};
    return function < kEeFunctionCount ? names[function] : "?";
}

std::vector<GuestCase> eeCases() {
    std::vector<GuestCase> cases;
    auto add = [&](EeFunction f, std::vector<GuestArgument> arguments, std::vector<std::vector<uint8_t>> buffers = {},
                   bool returnsNothing = false) {
        cases.push_back({f, std::move(arguments), std::move(buffers), returnsNothing});
    };

    // Division: by zero from both signs, every sign pair, a quotient beyond the range, one that just fits.
    const uint32_t divisions[][2] = {{fx(3), 0},          {fx(-3), 0},           {fx(7), fx(2)},     {fx(-7), fx(2)},
                                     {fx(7), fx(-2)},      {fx(-7), fx(-2)},      {0x7FFFFFFF, 1},    {fx(1), 0x7FFFFFFF},
                                     {0x40000000, 0x8000}, {0x3FFFFFFF, 0x8000}, {fx(-100), 3}};
    for (const auto& d : divisions) add(kFxDiv, {word(d[0]), word(d[1])});
    for (uint32_t a : {0u, fx(-4), 1u, fx(2), fx(30000), 0x7FFFFFFFu}) add(kFxSqrt, {word(a)});
    // Angles: the origin, each axis, the eight octants.
    const int32_t points[][2] = {{0, 0}, {0, 5}, {5, 0}, {0, -5}, {-5, 0}, {1, 3}, {3, 1},  {-1, 3},
                                 {-3, 1}, {1, -3}, {3, -1}, {-1, -3}, {-3, -1}, {7, 7}, {-7, -7}};
    for (const auto& p : points) add(kFxAtan2, {word(fx(p[0])), word(fx(p[1]))});
    for (uint32_t angle : {0u, 0x1234u, 0x4000u, 0x5678u, 0x8000u, 0x9ABCu, 0xC000u, 0xDEF0u, 0xFFFFu, 0x12345u})
        add(kFxSin, {word(angle)});
    // IEEE bit patterns: zero, both signs, values needing rounding, the ties of rounding to even, the carry into
    // the exponent.
    for (uint32_t v : {0u, 1u, 0x80000000u + 0u, fx(-1), 0x01000001u, 0x01000002u, 0x01000003u, 0x01000006u,
                       0x02000002u, 0x01FFFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x00ABCDEFu})
        add(kFloatBits, {word(v)});
    for (uint32_t bits : {0x00000000u, 0x00400000u, 0x7F800000u, 0xFF800000u, 0x3F800000u, 0xBF800000u, 0x46FFFE00u,
                          0x47000000u, 0x4F000000u, 0xC7000000u, 0x33800000u, 0x27800000u, 0x42F6E979u})
        add(kFxFromFloatBits, {word(bits)});
    add(kRngRange, {buffer(0), word(0)}, {wordsOf({0x12345678u})});
    add(kRngRange, {buffer(0), word(7)}, {wordsOf({0x12345678u})});
    add(kRngRange, {buffer(0), word(1)}, {wordsOf({0xFFFFFFFFu})});
    // Copies: aligned whole words with a tail, and unaligned on either side.
    std::vector<uint8_t> source(40);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 37 + 5);
    add(kCopyBytes, {buffer(0), buffer(1), word(23)}, {std::vector<uint8_t>(40), source}, true);
    add(kCopyBytes, {buffer(0, 1), buffer(1), word(17)}, {std::vector<uint8_t>(40), source}, true);
    add(kCopyBytes, {buffer(0), buffer(1, 3), word(9)}, {std::vector<uint8_t>(40), source}, true);
    add(kCopyBytes, {buffer(0), buffer(1), word(0)}, {std::vector<uint8_t>(8), source}, true);
    for (uint32_t v : {0u, 7u, 1234567890u, static_cast<uint32_t>(-45), 0x80000000u})
        add(kFormatDecimal, {buffer(0), word(v)}, {std::vector<uint8_t>(16)});
    for (uint32_t digits : {0u, 1u, 8u}) add(kFormatHex, {buffer(0), word(0xC0FFEE42u), word(digits)}, {std::vector<uint8_t>(16)});
    add(kJoinName, {buffer(0), buffer(1), buffer(2)}, {std::vector<uint8_t>(48), textOf("battle"), textOf("turns")});
    add(kJoinName, {buffer(0), buffer(1), buffer(2)},
        {std::vector<uint8_t>(48), textOf("a-prefix-longer-than-any-report-name-may-be"), textOf("x")});
    add(kJoinName, {buffer(0), buffer(1), buffer(2)},
        {std::vector<uint8_t>(48), textOf("quellmark"), textOf("a-name-longer-than-the-room-left-for-it")});
    add(kJoinName, {buffer(0), buffer(1), buffer(2)}, {std::vector<uint8_t>(48), textOf(""), textOf("")});
    add(kJoinName, {buffer(0), buffer(1), buffer(2)},
        {std::vector<uint8_t>(48), textOf(""), textOf("no-prefix-and-a-name-longer-than-the-room-for-it")});
    add(kVecNormalize, {buffer(0)}, {wordsOf({0, 0, 0})});
    add(kVecNormalize, {buffer(0)}, {wordsOf({fx(3), fx(-4), 0})});
    add(kVecNormalize, {buffer(0)}, {wordsOf({1, 0, 0})});
    // The fill value is an int of which only the low byte counts.
    add(kMemset, {buffer(0, 1), word(0x1A5), word(13)}, {std::vector<uint8_t>(16, 0x77)}, true);
    add(kMemset, {buffer(0), word(0xFFFFFF00u), word(5)}, {std::vector<uint8_t>(8, 0x77)}, true);
    add(kMemset, {buffer(0), word(0x33), word(0)}, {std::vector<uint8_t>(8, 0x77)}, true);

    // Whole playthroughs from other seeds (0 gives the game's own default seed), and from states the flow does not
    // reach by itself: an unknown state (the error path), a tally of a scene that never ran.
    for (uint32_t seed : {0u, 1u, 0xDEADBEEFu, 12345u, 0x0BADF00Du})
        add(kGamePlay, {buffer(0), word(seed)}, {std::vector<uint8_t>(kGameBufferSize)});
    add(kGameFromState, {buffer(0), word(99), word(99)}, {std::vector<uint8_t>(kGameBufferSize)});
    add(kGameFromState, {buffer(0), word(77), word(3)}, {std::vector<uint8_t>(kGameBufferSize)});
    return cases;
}

}  // namespace verdax::game
