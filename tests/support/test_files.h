#pragma once

// Small helpers for tests that work on real files: a private temporary folder, writing and reading
// files, shell commands (Linux), and digests from the system's sha256sum (Windows: the system's CNG in one
// call) as an oracle independent of our own hashing code.
#include <gtest/gtest.h>
#include <stdlib.h>
#ifdef _WIN32
#include <windows.h>

#include <bcrypt.h>
#else
#include <sys/wait.h>
#endif

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

namespace verdax::testing {

// The tests' one temporary folder: fresh under the system's temporary folder, and removed with
// everything in it at the end, read-only parts included.
class TempFolder {
public:
    TempFolder() {
        // A name nobody else holds: create_directory fails on an existing folder, so a clash just draws again.
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            char name[32];
            std::snprintf(name, sizeof name, "verdax-test-%08x%08x", random(), random());
            std::filesystem::path candidate = std::filesystem::temp_directory_path() / name;
            std::error_code ec;
            if (std::filesystem::create_directory(candidate, ec) && !ec) {
                path_ = candidate;
                return;
            }
        }
        throw std::runtime_error("cannot make a temporary folder");
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        for (auto walk = std::filesystem::recursive_directory_iterator(path_, ignored);
             walk != std::filesystem::recursive_directory_iterator(); walk.increment(ignored)) {
            if (walk->is_directory(ignored) && !walk->is_symlink(ignored))
                std::filesystem::permissions(walk->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
};

inline void writeFile(const std::filesystem::path& file, const std::string& content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

inline std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Shell commands and the system's sha256sum: the Linux suite's tools (the Windows suite starts its own helpers).
#ifndef _WIN32
inline std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Output of a shell command; `status` receives its exit status.
inline std::string commandOutput(const std::string& command, int* status = nullptr) {
    std::string output;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int result = pclose(pipe);
    if (status) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

#endif

// Deterministic bytes, different for each seed.
inline std::string patternBytes(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = char(x >> 24);
    }
    return bytes;
}

#ifndef _WIN32
// The digest that sha256sum prints for a file.
inline std::string sha256sumOfFile(const std::filesystem::path& file) {
    // sha256sum marks a line whose file name needed escaping with a leading backslash.
    std::string text = commandOutput("sha256sum " + shellQuote(file.string()));
    if (!text.empty() && text[0] == '\\') text.erase(0, 1);
    return text.size() >= 64 ? text.substr(0, 64) : std::string();
}

inline std::string sha256sumOf(const std::string& bytes) {
    TempFolder dir;
    writeFile(dir / "bytes", bytes);
    return sha256sumOfFile(dir / "bytes");
}
#else
// Windows has no sha256sum: the system's CNG hashes the whole bytes in one call, apart from the file reading
// and block feeding of our own digests (which the setup program's CNG backend sits beneath).
inline std::string sha256sumOf(const std::string& bytes) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    unsigned char digest[32];
    const bool ok = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0 &&
                    BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) >= 0 &&
                    BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                                   static_cast<ULONG>(bytes.size()), 0) >= 0 &&
                    BCryptFinishHash(hash, digest, sizeof digest, 0) >= 0;
    if (hash) BCryptDestroyHash(hash);
    if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!ok) return {};
    std::string text;
    for (unsigned char byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

inline std::string sha256sumOfFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    return sha256sumOf(readFile(file));
}
#endif

}  // namespace verdax::testing
