/*
 * Tests StateArchive, which both writes and reads save-state bytes through the same calls. A
 * default-built archive writes, and takeBuffer returns its bytes. An archive built over bytes
 * reads them back when the same operations are called in the same order, and throws StateError
 * with a message when the bytes do not fit. The tests pin the byte layout, round-trip every
 * operation, check optional sections for states that lack them, and check failure messages, map
 * ordering and record padding.
 */
#include "plx/state_archive.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <unordered_map>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs fn against a writing archive and returns the bytes it produced.
template <class Fn>
Bytes written(Fn fn) {
    plx::StateArchive archive;
    fn(archive);
    return archive.takeBuffer();
}

// Runs fn on a reading archive over bytes and returns the StateError message, or "" when it passed.
template <class Fn>
std::string readError(const Bytes& bytes, Fn fn) {
    plx::StateArchive archive(bytes);
    try {
        fn(archive);
    } catch (const plx::StateError& error) {
        return error.what();
    }
    return "";
}

// A value is a 4-byte little-endian size guard followed by its little-endian bytes. A vector is a
// guard of 8 and a 64-bit count, then its element size as 4 bytes (1 for bytes, 2 for 16-bit
// words), then the raw elements. A tag is its four characters with no guard.
TEST(StateArchive, ByteLayoutOfTheDocumentedExamples) {
    std::uint32_t word = 0x12345678;
    EXPECT_EQ(written([&](plx::StateArchive& a) { a.value(word); }), (Bytes{4, 0, 0, 0, 0x78, 0x56, 0x34, 0x12}));

    std::vector<std::uint8_t> two{0xAA, 0xBB};
    EXPECT_EQ(written([&](plx::StateArchive& a) { a.vector(two); }),
              (Bytes{8, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0xAA, 0xBB}));

    std::vector<std::uint16_t> none;
    EXPECT_EQ(written([&](plx::StateArchive& a) { a.vector(none); }),
              (Bytes{8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}));

    EXPECT_EQ(written([](plx::StateArchive& a) { a.tag("SPU2"); }), (Bytes{'S', 'P', 'U', '2'}));
    // size writes only the low 32 bits, so 0x100000002 is stored as 2, with no guard.
    EXPECT_EQ(written([](plx::StateArchive& a) { a.size(0x100000002ull); }), (Bytes{2, 0, 0, 0}));

    std::deque<std::array<std::int16_t, 2>> pairs{{1, -1}, {2, 3}};
    std::vector<std::array<std::int16_t, 2>> samePairs(pairs.begin(), pairs.end());
    // A deque has the same bytes as a vector of the same elements, so either container can read
    // the other's data.
    EXPECT_EQ(written([&](plx::StateArchive& a) { a.deque(pairs); }),
              written([&](plx::StateArchive& a) { a.vector(samePairs); }));
}

TEST(StateArchive, RoundTripOfEveryOperation) {
    bool flag = true;
    std::int32_t number = -5;
    std::uint64_t wide = 0x0102030405060708ull;
    std::array<std::uint16_t, 1024> registers{};
    registers[7] = 0xBEEF;
    std::vector<std::uint16_t> words{1, 2, 0xFFFF};
    std::deque<std::array<std::int16_t, 2>> queue{{-7, 7}};
    std::unordered_map<std::uint32_t, std::uint32_t> map{{5, 50}, {1, 10}};
    std::uint32_t raw[3] = {9, 8, 7};
    Bytes state = written([&](plx::StateArchive& a) {
        a.tag("TEST");
        a.value(flag);
        a.value(number);
        a.value(wide);
        a.value(registers);
        a.vector(words);
        a.deque(queue);
        a.podMap(map);
        a.items(raw, 3);
    });

    bool flag2 = false;
    std::int32_t number2 = 0;
    std::uint64_t wide2 = 0;
    std::array<std::uint16_t, 1024> registers2{};
    // The read targets start with contents of their own (words2 holds 4, map2 holds 99), so
    // equality afterwards shows that reading replaces contents rather than appending.
    std::vector<std::uint16_t> words2{4};
    std::deque<std::array<std::int16_t, 2>> queue2;
    std::unordered_map<std::uint32_t, std::uint32_t> map2{{99, 99}};
    std::uint32_t raw2[3] = {};
    plx::StateArchive reader(state);
    reader.tag("TEST");
    reader.value(flag2);
    reader.value(number2);
    reader.value(wide2);
    reader.value(registers2);
    reader.vector(words2);
    reader.deque(queue2);
    reader.podMap(map2);
    reader.items(raw2, 3);
    // Nothing is left over, so every read consumed exactly as many bytes as the matching write
    // produced.
    EXPECT_EQ(reader.remaining(), 0u);
    EXPECT_EQ(flag2, flag);
    EXPECT_EQ(number2, number);
    EXPECT_EQ(wide2, wide);
    EXPECT_EQ(registers2, registers);
    EXPECT_EQ(words2, words);
    EXPECT_EQ(queue2, queue);
    EXPECT_EQ(map2, map);
    EXPECT_EQ(std::memcmp(raw, raw2, sizeof raw), 0);
}

TEST(StateArchive, OptionalTagsReadOlderStatesThatLackThem) {
    std::uint32_t added = 7;
    const Bytes state = written([&](plx::StateArchive& a) {
        // A writing archive always writes the tag and returns true, so the optional value is
        // always saved.
        if (a.optionalTag("NEW1")) a.value(added);
    });
    EXPECT_EQ(state, (Bytes{'N', 'E', 'W', '1', 4, 0, 0, 0, 7, 0, 0, 0}));

    struct Case {
        const char* name;
        Bytes bytes;
        bool present;
        std::size_t remaining;  // after the optional part
    };
    const Case cases[] = {
        {"newer state", state, true, 0},
        {"older state that ends", {}, false, 0},
        {"older state followed by another section", {'I', 'M', 'E', 'M'}, false, 4},
    };
    // The tag is only consumed when the next four bytes match it. If no bytes are left, or a
    // different four-character tag comes next, it returns false and leaves 'IMEM' to be read, as
    // the remaining count of 4 shows.
    for (const Case& c : cases) {
        std::uint32_t read = 99;
        plx::StateArchive reader(c.bytes);
        const bool present = reader.optionalTag("NEW1");
        if (present) reader.value(read);
        EXPECT_EQ(present, c.present) << c.name;
        EXPECT_EQ(read, c.present ? 7u : 99u) << c.name;
        EXPECT_EQ(reader.remaining(), c.remaining) << c.name;
    }
    // Fewer bytes than any tag: a state cut off, not an older one.
    plx::StateArchive cut(Bytes{'N', 'E', 'W'});
    try {
        cut.optionalTag("NEW1");
        ADD_FAILURE() << "three bytes read as an older state";
    } catch (const plx::StateError& e) {
        EXPECT_STREQ(e.what(), "state file ends early");
    }
}

TEST(StateArchive, ReadingFailuresCarryTheirMessages) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::function<void(plx::StateArchive&)> operation;
        std::string message;
    };
    const std::string endsEarly = "state file ends early";
    const std::string impossible = "state file has an impossible element count";
    // Builds a vector header from a guard of 8 and the 64-bit count n in little-endian order.
    auto count = [](std::uint64_t n) {
        Bytes b{8, 0, 0, 0};
        for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
        return b;
    };
    // Vector of bytes whose count is remaining + 1 MiB (passes the count check, then ends early) or one more.
    Bytes atLimit = count(4 + 0x100000);
    for (std::uint8_t b : {1, 0, 0, 0}) atLimit.push_back(b);
    Bytes aboveLimit = count(4 + 0x100001);
    for (std::uint8_t b : {1, 0, 0, 0}) aboveLimit.push_back(b);

    auto tag = [](plx::StateArchive& a) { a.tag("SPU2"); };
    // A guard that differs from the size this build expects (16 against 24) is reported as a
    // changed state format.
    auto guard = [](plx::StateArchive& a) { a.size(24); };
    auto bytes = [](plx::StateArchive& a) {
        std::vector<std::uint8_t> v;
        a.vector(v);
    };
    auto word = [](plx::StateArchive& a) {
        std::uint32_t v = 0;
        a.value(v);
    };
    const Case cases[] = {
        {"tag with 3 bytes left", {'S', 'P', 'U'}, tag, endsEarly},
        {"wrong tag", {'I', 'M', 'E', 'M'}, tag, "state section 'SPU2' expected, found 'IMEM'"},
        {"guard 16 where 24 expected",
         {16, 0, 0, 0},
         guard,
         "a saved structure has 16 bytes in the state and 24 in this build (the state format changed)"},
        {"count at the limit", atLimit, bytes, endsEarly},
        {"count above the limit", aboveLimit, bytes, impossible},
        {"value cut short", {4, 0, 0, 0, 1, 2}, word, endsEarly},
        {"empty state", {}, word, endsEarly},
    };
    // readError returns "" when no StateError is thrown, so a case that wrongly passes shows up as
    // an empty message.
    for (const Case& c : cases) {
        std::string message = readError(c.bytes, c.operation);
        EXPECT_EQ(message, c.message) << c.name;
    }
}

// Keys k * 7919 are inserted in ascending and descending order, and one map is rehashed, so equal
// bytes show that entries are written sorted by key, not in bucket order.
TEST(StateArchive, MapsAreWrittenInKeyOrderAndReadIntoAnEmptiedMap) {
    std::unordered_map<std::uint32_t, std::uint32_t> forward, backward;
    for (std::uint32_t k = 0; k < 200; ++k) forward[k * 7919u] = k;
    for (std::uint32_t k = 200; k-- > 0;) backward[k * 7919u] = k;
    backward.rehash(1024);
    Bytes a = written([&](plx::StateArchive& ar) { ar.podMap(forward); });
    Bytes b = written([&](plx::StateArchive& ar) { ar.podMap(backward); });
    EXPECT_EQ(a, b);
    // First entry: guard 4 + key 0, guard 4 + value 0; keys ascend.
    ASSERT_GT(a.size(), 12u + 16u);
    EXPECT_EQ(Bytes(a.begin() + 12, a.begin() + 28), (Bytes{4, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}));

    std::unordered_map<std::uint32_t, std::uint32_t> empty;
    Bytes emptyBytes = written([&](plx::StateArchive& ar) { ar.podMap(empty); });
    EXPECT_EQ(emptyBytes, (Bytes{8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    std::unordered_map<std::uint32_t, std::uint32_t> full{{1, 2}, {3, 4}};
    plx::StateArchive reader(emptyBytes);
    // Reading a count of 0 empties the target, so earlier contents never survive a read.
    reader.podMap(full);
    EXPECT_TRUE(full.empty());

    // A repeated key keeps the first pair read.
    Bytes repeated{8, 0, 0,  0, 2, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0,  0, 4, 0,
                   0, 0, 10, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 20, 0, 0, 0};
    plx::StateArchive repeatedReader(repeated);
    repeatedReader.podMap(full);
    EXPECT_EQ(full, (std::unordered_map<std::uint32_t, std::uint32_t>{{1, 10}}));
}

struct Padded {
    std::int32_t number;  // then 4 bytes of padding
    std::uint64_t wide;
};

#ifndef PLX_HAVE_CLEAR_PADDING
// Compilers without a padding builtin rely on the record's own hook.
void clearStatePadding(Padded& record) { std::memset(reinterpret_cast<unsigned char*>(&record) + 4, 0, 4); }
#endif

// The records are filled with 0xCD first so that padding bytes would show. items writes each
// 16-byte record raw, with no guard, giving 32 bytes, and zeroes bytes 4 to 7 of each. Byte 16 is
// 0xFF, the low byte of -1, and the record in memory keeps its 0xCD padding, so the zeroing
// happens on the bytes written, not on the record.
TEST(StateArchive, ItemsStoreRecordPaddingAsZero) {
    Padded records[2];
    std::memset(records, 0xCD, sizeof records);
    records[0].number = 1;
    records[0].wide = 2;
    records[1].number = -1;
    records[1].wide = 3;
    Bytes bytes = written([&](plx::StateArchive& a) { a.items(records, 2); });
    ASSERT_EQ(bytes.size(), 32u);
    for (std::size_t element = 0; element < 2; ++element)
        for (std::size_t i = 4; i < 8; ++i) EXPECT_EQ(bytes[element * 16 + i], 0) << element << ":" << i;
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[8], 2);
    EXPECT_EQ(bytes[16], 0xFF);
    // The record itself is left as it was.
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&records[0])[4], 0xCD);
}

}  // namespace
