// Offline rendering of reported key-ons, so a person can listen to what the model plays.

#include <algorithm>

#include "plx/iop/spu2.h"
#include "plx/iop/spu2_impl.h"

namespace plx::iop {

using namespace detail::spu2reg;

// Up to 20 key-on records are laid out on core 1 voices 4 onward, each sample at its own 8-aligned
// address from 0x10000. All of them are keyed on at once, and rendering continues in 480-frame
// steps until the requested frames are done or, after 1440 frames, every used voice's envelope
// reads zero. The result is then scaled by the first placed record's gains.
std::vector<std::int16_t> renderSpu2KeyOns(std::span<const Spu2KeyOn> keyOns, std::uint32_t frames) {
    constexpr std::uint32_t kCore = 0x400;  // everything plays on core 1, straight to the speakers
    constexpr std::size_t kMaxRecords = 20;
    constexpr std::uint32_t kFirstVoice = 4;
    constexpr std::uint32_t kStep = 480;
    constexpr std::uint32_t kMinimumFrames = 1440;

    std::vector<std::int16_t> result;
    detail::IopSpu2 spu;
    spu.setPcmCallback([&](std::span<const std::int16_t> pcm) { result.insert(result.end(), pcm.begin(), pcm.end()); });
    spu.write16(kCore + kAttr, 0x8000);
    // MMIX bits 11 and 10 route the dry buses to core 1's output, matching mixCore's gating.
    spu.write16(kCore + kMmix, 0xC00);
    spu.write16(kCoreVolumes + kCoreVolumesStride + 2 * kMvoll, 0x3FFF);
    spu.write16(kCoreVolumes + kCoreVolumesStride + 2 * kMvolr, 0x3FFF);

    auto writePair = [&](std::uint32_t offset, std::uint32_t value) {
        spu.write16(offset, static_cast<std::uint16_t>(value >> 16));
        spu.write16(offset + 2, static_cast<std::uint16_t>(value));
    };
    std::uint32_t next = 0x10000;
    std::uint32_t used = 0, dryLeft = 0, dryRight = 0;
    const Spu2KeyOn* first = nullptr;
    // With voices starting at 4, 20 records reach voice 23, the last of 24.
    for (std::size_t i = 0; i < std::min(keyOns.size(), kMaxRecords); ++i) {
        const Spu2KeyOn& record = keyOns[i];
        const std::uint64_t halfwords = (record.data.size() + 1) / 2;
        // A skipped record still uses up its voice number, so that voice stays unused.
        if (record.data.empty() || next + halfwords > detail::kSoundRamWords) continue;
        std::vector<std::uint8_t> data(record.data);
        // The data is padded to whole 4-byte units because the transfer length is given in those
        // units.
        data.resize((data.size() + 3) / 4 * 4, 0);
        writePair(kCore + kTsa, next);
        spu.dmaTransfer(1, true, data.data(), static_cast<std::uint32_t>(data.size() / 4));
        spu.completeDma(1);
        const std::uint32_t voice = kFirstVoice + static_cast<std::uint32_t>(i);
        const std::uint32_t regs = kCore + 16 * voice;
        spu.write16(regs + kVoll, record.voll);
        spu.write16(regs + kVolr, record.volr);
        spu.write16(regs + kPitch, record.pitch);
        spu.write16(regs + kAdsr1, record.adsr1);
        spu.write16(regs + kAdsr2, record.adsr2);
        writePair(kCore + kVoiceAddresses + 12 * voice + kSsa, next);
        used |= 1u << voice;
        if (record.dryLeft) dryLeft |= 1u << voice;
        if (record.dryRight) dryRight |= 1u << voice;
        if (first == nullptr) first = &record;
        // The next address is rounded up to a multiple of 8 so that each start address is
        // block-aligned. Starting at 0x10000, 33 bytes is 17 halfwords, which gives 0x10018.
        next = static_cast<std::uint32_t>((next + halfwords + 7) & ~std::uint64_t{7});
    }
    auto writeMask = [&](std::uint32_t offset, std::uint32_t mask) {
        spu.write16(offset, static_cast<std::uint16_t>(mask));
        spu.write16(offset + 2, static_cast<std::uint16_t>(mask >> 16));
    };
    writeMask(kCore + kVmixl, dryLeft);
    writeMask(kCore + kVmixr, dryRight);
    // Key-on is written last, after every voice and mix mask is in place.
    writeMask(kCore + kKon, used);

    auto silent = [&] {
        for (std::uint32_t voice = 0; voice < 24; ++voice)
            if ((used >> voice & 1) != 0 && spu.read16(kCore + 16 * voice + kEnvx) != 0) return false;
        return true;
    };
    std::uint32_t rendered = 0;
    while (rendered < frames) {
        const std::uint32_t step = std::min(kStep, frames - rendered);
        spu.advance(static_cast<std::uint64_t>(step) * detail::IopSpu2::kCyclesPerFrame);
        rendered += step;
        if (rendered >= kMinimumFrames && silent()) break;
    }
    spu.flushPcm();

    // Left samples sit at even indices and right samples at odd ones. Only the first placed
    // record's gains apply.
    if (first != nullptr) {
        for (std::size_t i = 0; i < result.size(); ++i) {
            const std::int32_t gain = i % 2 == 0 ? first->gainLeft : first->gainRight;
            result[i] = static_cast<std::int16_t>(
                detail::clamp16(static_cast<std::int32_t>(static_cast<std::int64_t>(result[i]) * gain >> 15)));
        }
    }
    return result;
}

}  // namespace plx::iop
