/*
 * Implements what both runs share. Digest hashes bytes, and reportsDigest and pcmDigest feed it
 * report and sample data. IopImports::answer decodes an import number into module and kind and
 * folds each answered call into its digest. SoundService forwards request blocks to its executor
 * while the SPU2's PCM collects in pcm through the callback it installs.
 */
#include "game_services.h"

#include <cstring>

namespace verdax::game {

void Digest::add(const void* bytes, size_t size) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < size; ++i) value = (value ^ p[i]) * 0x100000001b3ull;
}

uint64_t reportsDigest(const std::vector<Report>& reports, const std::string& prefix) {
    Digest digest;
    for (const Report& report : reports) {
        if (report.name.compare(0, prefix.size(), prefix) != 0) continue;
        digest.add(report.name.data(), report.name.size() + 1);  // with its terminating NUL
        digest.add32(report.value);
    }
    return digest.value;
}

// ---- IOP modules -------------------------------------------------------------------------------------------------

const IopModuleSlot& iopModuleSlot(int index) {
    static const IopModuleSlot slots[kIopModuleCount] = {
        {"SIO2MAN.IRX", "SIO2MAN", 0x10000}, {"MCMAN.IRX", "MCMAN", 0x11000},   {"MCSERV.IRX", "MCSERV", 0x38400},
        {"SIO2D.IRX", "SIO2D", 0x3BC00},     {"DBCMAN.IRX", "DBCMAN", 0x3EA00}, {"DS2O_D.IRX", "DS2O_D", 0x43C00},
        {"LIBSD.IRX", "LIBSD", 0x46400},     {"SDHD.IRX", "SDHD", 0x4C100},     {"CDVDSTM.IRX", "CDVDSTM", 0x4EF00},
        {"ZADIDED.IRX", "ZADIDED", 0x53B00},
    };
    return slots[index];
}

uint32_t IopImports::answer(uint32_t number, const uint32_t arguments[4]) {
    ++calls;
    // Module i owns numbers 4 + 8i to 11 + 8i; for example 23 gives module 2, kind 3, that
    // module's start report. Kinds 5 to 7 are unknown.
    const uint32_t module = (number - 4) / 8, kind = (number - 4) % 8;
    uint32_t result = 0;
    // For a number below 4 the unsigned subtraction wraps, but the explicit test catches it; only
    // the first unknown number is kept.
    if (number < 4 || module >= kIopModuleCount || kind > 4) {
        if (unknown.empty()) unknown = "import " + std::to_string(number);
        return 0;
    }
    switch (kind) {
    case 0: result = (number * 0x9E3779B1u) ^ arguments[0]; break;  // a library call with one argument
    case 1: result = arguments[0] * 31u + arguments[1] + number; break;
    case 2: result = 0; break;  // the start's answer: stay resident
    case 3:                     // what the start computed, and the hash of the module's name
        ++startsReported;
        result = arguments[0] ^ arguments[1];
        break;
    case 4:  // the sound module's request handler: an address, so not part of the digest
        handlerRegistered = true;
        handler = arguments[0];
        return 0;
    }
    digest.add32(number);
    // Only the arguments each kind reads are hashed: two words for kinds 1 and 3, one for kind 0,
    // none for kind 2.
    digest.add(arguments, 4 * (kind == 1 || kind == 3 ? 2 : kind == 0 ? 1 : 0));
    digest.add32(result);
    return result;
}

// ---- sound -------------------------------------------------------------------------------------------------------

SoundService::SoundService(plx::iop::detail::IopMemory& iop, SoundExecutor& executor) : iop(iop), executor(executor) {
    iop.spu.setPcmCallback(
        [this](std::span<const std::int16_t> samples) { pcm.insert(pcm.end(), samples.begin(), samples.end()); });
}

uint32_t SoundService::request(const uint8_t* block, uint32_t size) {
    ++requests;
    uint32_t reply = 0;
    std::string failure;
    if (size > kMaxRequest) size = kMaxRequest;
    if (!executor.request(block, size, reply, failure)) {
        // A failed request keeps only the first failure and replies 0, which still enters the
        // replies digest, so the count and the checksum stay in step.
        if (error.empty()) error = failure;
        reply = 0;
    }
    replies.add32(reply);
    return reply;
}

// Each drawn frame advances the SPU2 by kFramesPerVideoFrame × 768, that is 1,843,200 per call.
void SoundService::videoFrame() { iop.spu.advance(uint64_t{kFramesPerVideoFrame} * 768u); }

void SoundService::finish() {
    // The tail advance comes before flushPcm, so the flush follows the last rendered frames.
    iop.spu.advance(uint64_t{kTailFrames} * 768u);
    iop.spu.flushPcm();
}

uint64_t pcmDigest(const std::vector<int16_t>& pcm) {
    Digest digest;
    for (int16_t sample : pcm) {
        // Each sample is hashed low byte first, so the digest does not depend on the host's byte
        // order.
        const uint8_t bytes[2] = {static_cast<uint8_t>(sample),
                                  static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8)};
        digest.add(bytes, 2);
    }
    return digest.value;
}

}  // namespace verdax::game
