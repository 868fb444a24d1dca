extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

#include "sha256/sha256.h"

namespace verdax {

// state_ stays null if allocation or the 256-bit setup fails; ok() reports that, and update and
// hexDigest then skip their work.
Sha256::Sha256() {
    AVSHA* ctx = av_sha_alloc();
    if (ctx && av_sha_init(ctx, 256) < 0) {
        av_free(ctx);
        ctx = nullptr;
    }
    state_ = ctx;
}

Sha256::~Sha256() { av_free(state_); }

void Sha256::update(const void* data, std::size_t size) {
    // av_sha_update takes an unsigned int length on older libavutil; feed large buffers in pieces.
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (state_ && size) {
        // Each piece is at most 1 << 30 bytes (1 GiB), which fits the unsigned length, so a 2.5
        // GiB buffer goes in as 1, 1 and 0.5 GiB.
        std::size_t piece = size < (std::size_t{1} << 30) ? size : (std::size_t{1} << 30);
        av_sha_update(static_cast<AVSHA*>(state_), bytes, static_cast<unsigned>(piece));
        bytes += piece;
        size -= piece;
    }
}

std::string Sha256::hexDigest() {
    if (!state_) return {};
    std::uint8_t out[32];
    // The context is freed right after finalising and state_ is nulled, so a second call returns
    // an empty string.
    av_sha_final(static_cast<AVSHA*>(state_), out);
    av_free(state_);
    state_ = nullptr;
    return toLowerHex(out, sizeof out);
}

const char* Sha256::backendName() { return "avutil"; }

}  // namespace verdax
