/*
 * Backs Sha256 with OpenSSL's EVP API. The constructor sets up a SHA-256 context, update passes
 * bytes straight through, and hexDigest finalises the digest, frees the context and hex-encodes
 * the result. Once the context is null, update does nothing and hexDigest returns an empty string.
 */
#include <openssl/evp.h>

#include "sha256/sha256.h"

namespace verdax {

Sha256::Sha256() {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        ctx = nullptr;
    }
    state_ = ctx;
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(state_)); }

void Sha256::update(const void* data, std::size_t size) {
    if (state_ && size) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(state_), data, size);
}

std::string Sha256::hexDigest() {
    if (!state_) return {};
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(state_), out, &length);
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(state_));
    state_ = nullptr;
    return toLowerHex(out, length);
}

const char* Sha256::backendName() { return "libcrypto"; }

}  // namespace verdax
