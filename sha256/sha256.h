#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace verdax {

// The project's one SHA-256 context. The backend (OpenSSL, libavutil or Windows CNG) is chosen when building;
// callers see the same interface and the same lower-case hex digests either way.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // False when the backend could not create its context; update and hexDigest then do nothing.
    bool ok() const { return state_ != nullptr; }
    void update(const void* data, std::size_t size);
    void update(std::string_view text) { update(text.data(), text.size()); }
    // Ends the computation; the context cannot be fed afterwards.
    std::string hexDigest();

    // The name of the backend library, as the loaded-module walk sees it ("libcrypto", "avutil" or "bcrypt").
    static const char* backendName();

private:
    void* state_ = nullptr;
};

inline std::string toLowerHex(const std::uint8_t* bytes, std::size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string text(count * 2, '0');
    for (std::size_t i = 0; i < count; ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 15];
    }
    return text;
}

}  // namespace verdax
