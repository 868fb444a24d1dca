/*
 * Checks the SHA-256 hasher against known digests, feeding each input whole and then in pieces
 * through update, so the hash must carry partial blocks across calls.
 */
#include <gtest/gtest.h>

#include <string>

#include "sha256/sha256.h"

using verdax::Sha256;

namespace {

std::string digestOf(const std::string& text, std::size_t piece) {
    Sha256 sha;
    EXPECT_TRUE(sha.ok());
    for (std::size_t at = 0; at < text.size(); at += piece)
        sha.update(text.data() + at, std::min(piece, text.size() - at));
    return sha.hexDigest();
}

}  // namespace

// Vectors from FIPS 180-2 and sha256sum; fed whole and in odd pieces so block boundaries are crossed.
TEST(Sha256, KnownVectors) {
    struct Case {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        // 1 << 20 exceeds every input here, so each input is fed whole, and 63 is one short of a
        // 64-byte block.
        for (std::size_t piece : {std::size_t{1} << 20, std::size_t{63}, std::size_t{1}}) {
            if (piece == 1 && c.input.size() > 4096) continue;
            EXPECT_EQ(digestOf(c.input, piece), c.digest)
                << "input of " << c.input.size() << " bytes, pieces of " << piece;
        }
    }
}
