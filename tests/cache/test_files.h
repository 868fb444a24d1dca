#pragma once

// Small helpers for tests that work on real files: a private temporary folder, writing and reading
// files, and digests from the system's sha256sum as an oracle independent of our own hashing code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace verdax::testing {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "verdax-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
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

// The digest that sha256sum prints for a file.
inline std::string sha256sumOfFile(const std::filesystem::path& file) {
    std::string command = "sha256sum '" + file.string() + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    char line[4096] = {};
    std::size_t got = std::fread(line, 1, sizeof line - 1, pipe);
    pclose(pipe);
    // sha256sum marks a line whose file name needed escaping with a leading backslash.
    std::string text(line, got);
    if (!text.empty() && text[0] == '\\') text.erase(0, 1);
    return text.size() >= 64 ? text.substr(0, 64) : std::string();
}

inline std::string sha256sumOf(const std::string& bytes) {
    TempDir dir;
    writeFile(dir / "bytes", bytes);
    return sha256sumOfFile(dir / "bytes");
}

}  // namespace verdax::testing
