// The lifters run inside this process, so the libraries loaded into it are part of their identity:
// the C and C++ runtimes whose code they execute and the library that computes their digests.
#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>

#include "release/vu_producer_identity.h"  // generated at build time
#include "setup/cache/cache_key.h"
#include "setup/cache/producer_dependencies.h"
#include "sha256/sha256.h"

namespace verdax::setup {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool startsWithAny(std::string_view text, std::initializer_list<std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view prefix) { return startsWith(text, prefix); });
}

bool isRuntimeLibrary(std::string_view name) {
    return startsWithAny(name, {"libc++", "libstdc++", "libunwind", "libgcc_s", "libc.so", "libm.so", "ld-linux"}) ||
        name == "ntdll.dll" || name == "msvcrt.dll" || name == "ucrtbase.dll" || name == "kernel32.dll" ||
        name == "kernelbase.dll";
}

// libavutil in the manner of both platforms, and whatever library backs this build's SHA-256.
bool isHashingLibrary(std::string_view name) {
    return startsWithAny(name, {"avutil-", "libavutil", Sha256::backendName()});
}

bool isStandardLibraryRuntime(std::string_view name) { return startsWithAny(name, {"libc++", "libstdc++"}); }

std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

const char* vuProducerIdentity() { return release::kVuProducerIdentity; }

namespace detail {

bool runtimeInputsFromModules(const std::vector<std::filesystem::path>& modules, std::vector<CacheInput>& inputs,
                              std::string& error) {
    std::map<std::string, std::filesystem::path> remembered;
    bool standardLibrary = false;
    bool hashing = false;
    for (const auto& module : modules) {
        std::string name = asciiLower(slashText(module.filename()));
        bool runtime = isRuntimeLibrary(name);
        bool hasher = isHashingLibrary(name);
        standardLibrary = standardLibrary || isStandardLibraryRuntime(name);
        hashing = hashing || hasher;
        if (runtime || hasher) remembered.emplace(name, module);
    }
    if (!standardLibrary || !hashing) {
        error = "VU producer runtime identity unavailable";
        return false;
    }
    for (const auto& [name, path] : remembered) inputs.push_back({"runtime/" + name, path, std::nullopt});
    return true;
}

}  // namespace detail

bool vuRuntimeInputs(std::vector<CacheInput>& inputs, std::string& error) {
    std::vector<std::filesystem::path> modules;
    try {
        modules = kelvane::producerDependencies();
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
    return detail::runtimeInputsFromModules(modules, inputs, error);
}

}  // namespace verdax::setup
