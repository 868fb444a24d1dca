#pragma once

// Small helpers for tests that need real ISO 9660 images made by Debian's own tools.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace verdax::testing {

namespace fs = std::filesystem;

// A fresh folder under the system temporary folder, removed with its content at the end.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "verdax-test-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

inline std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Output of a shell command; `status` receives its exit status.
inline std::string commandOutput(const std::string& command, int* status = nullptr) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int result = pclose(pipe);
    if (status) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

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

// Writes the files below `folder` and makes a plain ISO 9660 image of them with xorriso (no Rock
// Ridge, no Joliet: names as "README.TXT;1"). Empty folders are given with a trailing "/".
inline bool makeIso(const fs::path& image, const fs::path& folder, const std::map<std::string, std::string>& files,
                    const std::string& extraOptions = "") {
    fs::create_directories(folder);
    for (const auto& [path, content] : files) {
        if (!path.empty() && path.back() == '/')
            fs::create_directories(folder / path);
        else
            writeFile(folder / path, content);
    }
    const std::string command = "xorriso -as mkisofs -quiet -iso-level 2 --norock " + extraOptions + " -o " +
        shellQuote(image.string()) + " " + shellQuote(folder.string()) + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Location of the root directory record inside the primary volume descriptor.
inline constexpr std::size_t rootRecordOffset = 16 * 2048 + 156;

inline std::uint32_t le32At(const std::string& bytes, std::size_t offset) {
    return std::uint32_t(std::uint8_t(bytes[offset])) | std::uint32_t(std::uint8_t(bytes[offset + 1])) << 8 |
        std::uint32_t(std::uint8_t(bytes[offset + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[offset + 3])) << 24;
}

inline void putLe32(std::string& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = char(value >> (8 * i));
}

}  // namespace verdax::testing
