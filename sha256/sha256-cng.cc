#include <windows.h>
// windows.h first: bcrypt.h relies on its types.
#include <bcrypt.h>

#include "sha256/sha256.h"

namespace verdax {

namespace {

// One algorithm provider for the process: opening it is the expensive part of a CNG hash, and the
// handle may be shared between threads.
BCRYPT_ALG_HANDLE provider() {
    static BCRYPT_ALG_HANDLE handle = [] {
        BCRYPT_ALG_HANDLE opened = nullptr;
        if (BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) return BCRYPT_ALG_HANDLE{};
        return opened;
    }();
    return handle;
}

}  // namespace

Sha256::Sha256() {
    BCRYPT_ALG_HANDLE algorithm = provider();
    BCRYPT_HASH_HANDLE hash = nullptr;
    // A null object buffer lets CNG keep the hash state itself (Windows 7 and later).
    if (algorithm && BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) >= 0) state_ = hash;
}

Sha256::~Sha256() {
    if (state_) BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(state_));
}

void Sha256::update(const void* data, std::size_t size) {
    // BCryptHashData takes a 32-bit length.
    auto* bytes = static_cast<UCHAR*>(const_cast<void*>(data));
    while (state_ && size) {
        const std::size_t piece = size < (std::size_t{1} << 30) ? size : (std::size_t{1} << 30);
        BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(state_), bytes, static_cast<ULONG>(piece), 0);
        bytes += piece;
        size -= piece;
    }
}

std::string Sha256::hexDigest() {
    if (!state_) return {};
    std::uint8_t out[32];
    const bool finished = BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(state_), out, sizeof out, 0) >= 0;
    BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(state_));
    state_ = nullptr;
    return finished ? toLowerHex(out, sizeof out) : std::string();
}

// bcrypt.dll, and bcryptprimitives.dll where the algorithms live.
const char* Sha256::backendName() { return "bcrypt"; }

}  // namespace verdax
