#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/files/file_digest.h"
#include "setup/files/utf8_path.h"

namespace verdax::setup {

// One named input of a cache key: the bytes of `file`, or `content` when present. The name says what
// the input is (for example "translator"), independently of where its file lies.
struct CacheInput {
    std::string name;
    std::filesystem::path file;
    std::optional<std::string> content;
};

// Digest text of bytes held in memory.
std::string sha256Hex(const void* data, std::uint64_t size);

// The key of a set of named inputs and values: the digest of a length-prefixed stream, so no two
// different sets can produce the same bytes. Input and value order do not matter.
std::string cacheKey(const std::vector<CacheInput>& inputs, const std::map<std::string, std::string>& values,
                     std::string& error);

// The digest of every input, in input order, computed on several threads. On failure the error is the
// one of the lowest-numbered failing input.
bool inputDigests(const std::vector<CacheInput>& inputs, std::vector<std::string>& digests, std::string& error);

// Runs the translator with "--producer-dependencies" and appends the translator and every file it
// declares as part of its identity. Nothing is appended when it fails.
bool translatorInputs(const std::filesystem::path& translator, const std::filesystem::path& workingDirectory,
                      const std::filesystem::path& listingFile, std::vector<CacheInput>& inputs, std::string& error,
                      const std::atomic<bool>* cancel = nullptr);

// Appends the runtime and hashing libraries loaded into this process: the code that lifts in-process.
bool vuRuntimeInputs(std::vector<CacheInput>& inputs, std::string& error);

// The identity of the in-process lifters (64 lower-case hex digits): the digest of the files that decide
// their output, computed when this program is built.
const char* vuProducerIdentity();

namespace detail {

bool isDigestText(std::string_view text);

// Reads a translator dependency listing (the output of "--producer-dependencies"); on success the
// translator and its dependencies are appended to the inputs.
bool parseTranslatorListing(const std::filesystem::path& translator, const std::filesystem::path& workingDirectory,
                            const std::filesystem::path& listingFile, std::vector<CacheInput>& inputs,
                            std::string& error);

// Classifies a list of loaded modules as `vuRuntimeInputs` does.
bool runtimeInputsFromModules(const std::vector<std::filesystem::path>& modules, std::vector<CacheInput>& inputs,
                              std::string& error);

}  // namespace detail

}  // namespace verdax::setup
