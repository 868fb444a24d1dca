/*
 * Builds the generated-cache key and the content digests behind it. cacheKey hashes a header, then
 * each named value in map order, then each input's digest in name order, all as length-prefixed
 * fields into one SHA-256. inputDigests hashes every input through parallelFiles, using either its
 * in-memory content or its file via fileDigest. isDigestText checks the 64 lower-case hex digit
 * form.
 */
#include "setup/cache/cache_key.h"

#include <algorithm>
#include <stdexcept>

#include "setup/files/parallel_files.h"
#include "sha256/sha256.h"

namespace verdax::setup {

namespace {

constexpr const char* kKeyHeader = "verdax generated-cache 1";
constexpr const char* kInitFailed = "SHA-256 initialization failed";

// Every string of the key stream is its length (64-bit little-endian) followed by its bytes.
void feedField(Sha256& sha, std::string_view text) {
    std::uint64_t length = text.size();
    unsigned char prefix[8];
    // Least significant byte first, so a 3-byte field is prefixed 03 00 00 00 00 00 00 00. This
    // keeps "ab"+"c" and "a"+"bc" apart.
    for (int i = 0; i < 8; ++i) prefix[i] = static_cast<unsigned char>(length >> (8 * i));
    sha.update(prefix, sizeof prefix);
    sha.update(text);
}

}  // namespace

namespace detail {

bool isDigestText(std::string_view text) {
    return text.size() == 64 &&
        std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace detail

std::string sha256Hex(const void* data, std::uint64_t size) {
    // Pieces of at most 1 GiB keep the cast to size_t exact even where size_t is 32 bits. A 3 GiB
    // buffer takes three updates.
    constexpr std::uint64_t kPiece = std::uint64_t(1) << 30;
    Sha256 sha;
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        std::uint64_t piece = std::min(size, kPiece);
        sha.update(bytes, static_cast<std::size_t>(piece));
        bytes += piece;
        size -= piece;
    }
    return sha.hexDigest();
}

bool inputDigests(const std::vector<CacheInput>& inputs, std::vector<std::string>& digests, std::string& error) {
    // Each task writes only its own slot, so the threads never share a string.
    digests.assign(inputs.size(), std::string());
    return detail::parallelFiles(
        inputs.size(),
        [&](std::size_t index) {
            const CacheInput& input = inputs[index];
            if (input.content) {
                Sha256 sha;
                if (!sha.ok()) throw std::runtime_error(kInitFailed);
                sha.update(*input.content);
                digests[index] = sha.hexDigest();
                return;
            }
            std::string message;
            std::string digest = fileDigest(input.file, message);
            // The thrown message becomes this input's failure.
            if (digest.empty()) throw std::runtime_error(message);
            digests[index] = std::move(digest);
        },
        error);
}

std::string cacheKey(const std::vector<CacheInput>& inputs, const std::map<std::string, std::string>& values,
                     std::string& error) {
    Sha256 sha;
    if (!sha.ok()) {
        error = kInitFailed;
        return {};
    }
    feedField(sha, kKeyHeader);
    // std::map walks by name, so the order in which values were inserted cannot change the key.
    for (const auto& [name, value] : values) {
        feedField(sha, "value");
        feedField(sha, name);
        feedField(sha, value);
    }

    std::map<std::string_view, const CacheInput*> byName;
    for (const CacheInput& input : inputs) {
        // A repeated name fails the whole key instead of letting one input silently replace
        // another.
        if (!byName.emplace(input.name, &input).second) {
            error = "duplicate semantic input name";
            return {};
        }
    }
    std::vector<CacheInput> ordered;
    ordered.reserve(byName.size());
    // Taking inputs from byName sorts them by name, so the caller's input order does not affect
    // the key.
    for (const auto& entry : byName) ordered.push_back(*entry.second);
    std::vector<std::string> digests;
    if (!inputDigests(ordered, digests, error)) return {};

    for (std::size_t i = 0; i < ordered.size(); ++i) {
        // The "file" and "value" tags keep a value and an input that share a name and text from
        // hashing alike.
        feedField(sha, "file");
        feedField(sha, ordered[i].name);
        feedField(sha, digests[i]);
    }
    return sha.hexDigest();
}

}  // namespace verdax::setup
