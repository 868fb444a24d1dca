/*
 * Tests the cache-key functions against sha256sum as an independent oracle. cacheKey must equal
 * the digest of a length-prefixed stream built by hand, and fileDigest, sha256Hex and inputDigests
 * must match sha256sum for each file. Other cases pin down what the key depends on: names, values
 * and contents, but not input order. They also check that empty text equals an empty file, give
 * the error texts for duplicate names and unreadable paths, and fix which failing input
 * inputDigests reports.
 */
#include <string>
#include <vector>

#include "setup/cache/cache_key.h"
#include "setup/files/utf8_path.h"
#include "tests/support/test_files.h"

using namespace verdax::setup;
using verdax::testing::sha256sumOf;
using verdax::testing::TempFolder;
using verdax::testing::writeFile;

namespace {

// A field of the key stream, laid out by hand: the length as eight little-endian bytes, then the text.
std::string field(const std::string& text) {
    std::string bytes;
    // Byte i holds bits 8i to 8i+7 of the size, least significant first; a 300-byte text gives 2c
    // 01 followed by six zero bytes.
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>((std::uint64_t(text.size()) >> (8 * i)) & 0xff);
    return bytes + text;
}

std::string keyOf(const std::vector<CacheInput>& inputs, const std::map<std::string, std::string>& values = {}) {
    std::string error;
    std::string key = cacheKey(inputs, values, error);
    // Every call through this helper also checks that cacheKey returns an empty key exactly when
    // it sets an error.
    EXPECT_EQ(key.empty(), !error.empty()) << error;
    return key;
}

}  // namespace

TEST(CacheKey, MatchesTheStreamLaidOutByHand) {
    TempFolder dir;
    writeFile(dir / "config.toml", "input = \"SLES_000.01\"\n");
    std::string configDigest = verdax::testing::sha256sumOfFile(dir / "config.toml");
    ASSERT_EQ(configDigest.size(), 64u);

    // Each length matches its text: 0x18 is the 24-byte header and 0x40 the 64-character digest.
    // The value comes first, as "value", then its name, then its text. The input follows, as
    // "file", then its name, then the SHA-256 of its content.
    std::string stream = std::string("\x18\0\0\0\0\0\0\0", 8) + "verdax generated-cache 1" +
        std::string("\x05\0\0\0\0\0\0\0", 8) + "value" + std::string("\x07\0\0\0\0\0\0\0", 8) + "profile" +
        std::string("\x04\0\0\0\0\0\0\0", 8) + "main" + std::string("\x04\0\0\0\0\0\0\0", 8) + "file" +
        std::string("\x06\0\0\0\0\0\0\0", 8) + "config" + std::string("\x40\0\0\0\0\0\0\0", 8) + configDigest;
    // An input is a name, a file and an optional text; with no text, the file's bytes are what
    // gets hashed.
    EXPECT_EQ(keyOf({{"config", dir / "config.toml", std::nullopt}}, {{"profile", "main"}}), sha256sumOf(stream));

    // No inputs and no values: the header field alone.
    EXPECT_EQ(keyOf({}), sha256sumOf(field("verdax generated-cache 1")));
}

TEST(CacheKey, DependsOnContentAndNamesButNotOrder) {
    TempFolder dir;
    writeFile(dir / "a", "alpha");
    writeFile(dir / "b", "beta");
    std::vector<CacheInput> inputs{
        {"first", dir / "a", std::nullopt}, {"second", dir / "b", std::nullopt}, {"third", {}, std::string("literal")}};
    std::map<std::string, std::string> values{{"purpose", "test"}, {"profile", "main"}};
    std::string key = keyOf(inputs, values);
    ASSERT_EQ(key.size(), 64u);

    // Reversing the inputs keeps the key, while renaming one input, changing one value or changing
    // one byte of a file each changes it.
    std::vector<CacheInput> reversed(inputs.rbegin(), inputs.rend());
    EXPECT_EQ(keyOf(reversed, values), key);

    std::vector<CacheInput> renamed = inputs;
    renamed[1].name = "second-renamed";
    EXPECT_NE(keyOf(renamed, values), key);

    EXPECT_NE(keyOf(inputs, {{"purpose", "test"}, {"profile", "ovl00"}}), key);

    writeFile(dir / "b", "bets");
    EXPECT_NE(keyOf(inputs, values), key);

    // A name/value boundary moved by one byte must not give the same stream.
    EXPECT_NE(keyOf({}, {{"ab", "c"}}), keyOf({}, {{"a", "bc"}}));
}

TEST(CacheKey, EmptyContentEqualsEmptyFile) {
    TempFolder dir;
    writeFile(dir / "empty", "");
    std::vector<std::string> digests;
    std::string error;
    ASSERT_TRUE(inputDigests({{"file", dir / "empty", std::nullopt}, {"text", {}, std::string()}}, digests, error))
        << error;
    // This is the SHA-256 of zero bytes; an empty text content must hash the same as an empty
    // file.
    EXPECT_EQ(digests[0], "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digests[1], digests[0]);
    EXPECT_EQ(keyOf({{"x", dir / "empty", std::nullopt}}), keyOf({{"x", {}, std::string()}}));
}

TEST(CacheKey, Failures) {
    TempFolder dir;
    writeFile(dir / "a", "alpha");
    std::string error;
    // The name clash is caught even between a file input and a text input.
    EXPECT_EQ(cacheKey({{"same", dir / "a", std::nullopt}, {"same", {}, std::string("x")}}, {}, error), "");
    EXPECT_EQ(error, "duplicate semantic input name");

    error.clear();
    EXPECT_EQ(cacheKey({{"missing", dir / "absent", std::nullopt}}, {}, error), "");
    EXPECT_EQ(error, "cannot read " + slashText(dir / "absent"));
}

TEST(FileDigest, AgreesWithSha256sumAndReportsErrors) {
    TempFolder dir;
    // Crosses the 64 KiB read size, so more than one block is fed.
    std::string big(200000, '\0');
    // Byte i is the low eight bits of i*131+7, so neighbouring bytes differ and a block fed twice
    // or out of order would change the digest.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + 7);
    writeFile(dir / "big", big);
    std::string error;
    EXPECT_EQ(fileDigest(dir / "big", error), verdax::testing::sha256sumOfFile(dir / "big"));
    EXPECT_EQ(sha256Hex(big.data(), big.size()), verdax::testing::sha256sumOfFile(dir / "big"));

    struct Case {
        std::filesystem::path path;
        std::string message;
    } cases[] = {
        {dir / "absent", "cannot read " + slashText(dir / "absent")},
#ifdef _WIN32
        // Windows opens no folder as a file.
        {dir.path(), "cannot read " + slashText(dir.path())},
#else
        {dir.path(), "reading " + dir.path().string() + " failed"},
#endif
    };
    // A missing file is reported as unreadable; a folder on POSIX gets the read-failure text
    // instead, which quotes the native path rather than slashText.
    for (const auto& c : cases) {
        error.clear();
        EXPECT_EQ(fileDigest(c.path, error), "");
        EXPECT_EQ(error, c.message);
    }
}

TEST(InputDigests, ReportsTheLowestFailingInput) {
    TempFolder dir;
    std::vector<CacheInput> inputs;
    for (int i = 0; i < 1000; ++i) {
        std::filesystem::path file = dir / ("f" + std::to_string(i));
        // Input 499 and every input from 700 on are missing; the first of them is the one reported.
        if (i != 499 && i < 700) writeFile(file, std::to_string(i));
        inputs.push_back({"input" + std::to_string(i), file, std::nullopt});
    }
    // All five runs must name f499, the lowest failing index, even though the 300 inputs from 700
    // on fail too.
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::vector<std::string> digests;
        std::string error;
        EXPECT_FALSE(inputDigests(inputs, digests, error));
        EXPECT_EQ(error, "cannot read " + slashText(dir / "f499"));
    }
}

TEST(InputDigests, DigestsEveryInputInOrder) {
    TempFolder dir;
    std::vector<CacheInput> inputs;
    for (int i = 0; i < 40; ++i) {
        writeFile(dir / std::to_string(i), std::string(i * 1000, static_cast<char>('a' + i % 26)));
        inputs.push_back({std::to_string(i), dir / std::to_string(i), std::nullopt});
    }
    std::vector<std::string> digests;
    std::string error;
    ASSERT_TRUE(inputDigests(inputs, digests, error)) << error;
    ASSERT_EQ(digests.size(), inputs.size());
    // Indices 0, 13, 26 and 39 are checked; file i holds i*1000 copies of one letter, so file 0 is
    // empty.
    for (std::size_t i = 0; i < inputs.size(); i += 13)
        EXPECT_EQ(digests[i], verdax::testing::sha256sumOfFile(inputs[i].file)) << i;
    // An empty list succeeds and replaces the 40 digests left by the call before with none.
    EXPECT_TRUE(inputDigests({}, digests, error));
    EXPECT_TRUE(digests.empty());
}
