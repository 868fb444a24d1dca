// How many frames run together. A batch runs voice by voice: each voice over all of the batch's frames before the
// next voice, core 0 before core 1, and then each core's buses, streaming input and reverb frame by frame. Against
// frames run one after another, that order moves a voice's sound-RAM fetches relative to the batch's own writes,
// moves interrupts and key-on reports relative to the rest of their frame, and moves trace lines. A batch is as
// long as none of that can show (up to the next PCM block), and one frame otherwise, which is frame by frame.

#include <algorithm>

#include "plx/iop/spu2_impl.h"

namespace plx::iop::detail {

using namespace spu2reg;

namespace {

// Words of sound RAM from start on, wrapping at 20 bits.
struct Span {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
};

bool overlaps(Span a, Span b) {
    if (a.length == 0 || b.length == 0) return false;
    return ((b.start - a.start) & kSoundRamMask) < a.length || ((a.start - b.start) & kSoundRamMask) < b.length;
}

// What the mixing stages write every frame: the voice, output and bus areas and the streaming input.
constexpr Span kOutputAreas{0x400, 0x2800 - 0x400};

// The blocks a voice can fetch in the given frames from a block address on: a pitch step stays below four
// samples a frame, and every 28 samples fetch one block (one more for a key-on or a block in progress).
std::uint32_t reachableWords(std::uint32_t frames) { return 8 * (4 * frames / 28 + 2); }

}  // namespace

std::uint32_t IopSpu2::Impl::batchFrames(std::uint64_t framesLeft) const {
    const std::uint64_t untilPcm = (kPcmBlock - output.size()) / 2;
    std::uint32_t frames = static_cast<std::uint32_t>(std::min<std::uint64_t>({framesLeft, untilPcm, kBatchFrames}));
    if (frames <= 1 || trace) return 1;

    bool enabled[2], reportsKeyOn = false;
    Span reverbAreas[2];
    bool reverbWrites[2];
    for (int core = 0; core < 2; ++core) {
        enabled[core] = (coreReg(core, kAttr) & 0x8000) != 0;
        reverbWrites[core] = enabled[core] && (coreReg(core, kAttr) & 0x80) != 0;
        if (enabled[core]) {
            const std::uint32_t esa = coreAddress(core, kEsa);
            const std::uint32_t eea = coreReg(core, kEea);
            const std::uint32_t end = eea >= 16 ? 0xFFFFFu : (eea << 16 | 0xFFFFu);
            reverbAreas[core] = {esa, end < esa ? 1 : end - esa + 1};
        }
        reportsKeyOn = reportsKeyOn || (enabled[core] && s.cores[core].keyOnPending != 0);
    }
    // A key-on report of core 1 reads core 0's master volume as it stands in the same frame.
    if (reportsKeyOn && keyOnCallback && keyOnPredicate) return 1;
    // Each reverb may only share its area with itself.
    for (int core = 0; core < 2; ++core) {
        if (overlaps(reverbAreas[core], kOutputAreas)) return 1;
        if (enabled[0] && enabled[1] && (reverbWrites[0] || reverbWrites[1]) &&
            overlaps(reverbAreas[0], reverbAreas[1]))
            return 1;
    }

    // Voice fetches and interrupt addresses depend on the batch's length: halve it until they keep clear.
    Span irqs[2];
    for (int core = 0; core < 2; ++core)
        if ((coreReg(core, kAttr) & 0x40) != 0) irqs[core] = {coreAddress(core, kIrqa), 1};
    for (const Span& irq : irqs)
        for (int core = 0; core < 2; ++core)
            if (overlaps(irq, kOutputAreas) || (enabled[core] && overlaps(irq, reverbAreas[core]))) return 1;
    auto fetchesKeepClear = [&](std::uint32_t n) {
        const std::uint32_t words = reachableWords(n);
        for (int core = 0; core < 2; ++core) {
            if (!enabled[core]) continue;
            const Spu2Core& c = s.cores[core];
            for (int v = 0; v < kVoices; ++v) {
                const bool keyOn = (c.keyOnPending >> v & 1) != 0;
                if (!keyOn && c.voices[v].state == kVoiceOff) continue;
                const std::uint32_t regs = kVoiceAddresses + 12u * v;
                const std::uint32_t next = keyOn ? coreAddress(core, regs + kSsa) : c.voices[v].blockAddress;
                const Span fetches[2] = {{next & kSoundRamMask & ~7u, words},
                                         {coreAddress(core, regs + kLsax) & ~7u, words}};
                for (const Span& fetch : fetches) {
                    if (overlaps(fetch, kOutputAreas)) return false;
                    for (int other = 0; other < 2; ++other)
                        if (reverbWrites[other] && overlaps(fetch, reverbAreas[other])) return false;
                    for (const Span& irq : irqs)
                        if (overlaps(fetch, irq)) return false;
                }
            }
        }
        return true;
    };
    while (frames > 1 && !fetchesKeepClear(frames)) frames /= 2;
    return frames;
}

}  // namespace plx::iop::detail
