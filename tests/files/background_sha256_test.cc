#include "setup/files/background_sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

namespace verdax::setup {
namespace {

std::size_t threadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// Feeds `text` in chunks of at most `chunk` bytes, as a copy does: each chunk is also read back after
// it was handed over, the way a writer reads it while the thread hashes it.
std::string digestOf(BackgroundSha256& sha, const std::string& text, std::size_t chunk) {
    EXPECT_TRUE(sha.start());
    std::string copied;
    for (std::size_t at = 0; at < text.size(); at += chunk) {
        const std::size_t size = std::min(chunk, text.size() - at);
        std::vector<std::uint8_t>& buffer = sha.nextBuffer();
        buffer.assign(text.begin() + std::ptrdiff_t(at), text.begin() + std::ptrdiff_t(at + size));
        sha.hash(size);
        copied.append(reinterpret_cast<const char*>(buffer.data()), size);
    }
    EXPECT_EQ(copied, text);
    return sha.hexDigest();
}

// Vectors from FIPS 180-2 and bytes that differ from chunk to chunk (against the plain context, which
// is checked against the same vectors), several streams through one object, in chunks that cross
// block boundaries and keep every buffer in use.
TEST(BackgroundSha256, StreamAfterStreamGivesTheKnownDigests) {
    const std::string million(1000000, 'a');
    std::string varied(300000, '\0');
    for (std::size_t i = 0; i < varied.size(); ++i) varied[i] = char((i * 2654435761u) >> 13);
    Sha256 plain;
    plain.update(varied);
    const std::string variedDigest = plain.hexDigest();
    BackgroundSha256 sha(4096, 3);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(digestOf(sha, varied, 4096), variedDigest);
        EXPECT_EQ(digestOf(sha, "", 4096), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        EXPECT_EQ(digestOf(sha, "abc", 1), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        for (std::size_t chunk : {std::size_t{4096}, std::size_t{63}})
            EXPECT_EQ(digestOf(sha, million, chunk), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0")
                << "chunks of " << chunk;
    }
}

// A copy that fails stops feeding in the middle of a stream: the next stream starts clean, and
// destroying the object with chunks still queued joins its thread.
TEST(BackgroundSha256, AnAbandonedStreamLeavesNoTrace) {
    const std::size_t before = threadCount();
    {
        BackgroundSha256 sha(1 << 20, 2);
        ASSERT_TRUE(sha.start());
        for (int i = 0; i < 5; ++i) {
            std::vector<std::uint8_t>& buffer = sha.nextBuffer();
            buffer.assign(1 << 20, std::uint8_t(i));
            sha.hash(buffer.size());
        }
        EXPECT_EQ(digestOf(sha, "abc", 2), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        ASSERT_TRUE(sha.start());
        for (int i = 0; i < 2; ++i) {
            std::vector<std::uint8_t>& buffer = sha.nextBuffer();
            buffer.assign(1 << 20, 0);
            sha.hash(buffer.size());
        }
    }
    EXPECT_EQ(threadCount(), before);
}

}  // namespace
}  // namespace verdax::setup
