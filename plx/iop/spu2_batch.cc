// How many frames run together. A batch runs voice by voice: each voice over all of the batch's frames before the
// next voice, core 0 before core 1, and then each core's buses, streaming input and reverb frame by frame. Against
// frames run one after another, that order moves a voice's sound-RAM fetches and a reverb's reads relative to the
// batch's other writes, moves interrupts and key-on reports relative to the rest of their frame, and moves trace
// lines. A batch is as long as none of that can show (up to the next PCM block), and one frame otherwise, which is
// frame by frame.

#include <algorithm>
#include <array>
#include <optional>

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

// A few spans, as many as one core's reverb touches.
struct Spans {
    std::array<Span, 2 * Spu2ReverbArea::kOffsetCount> spans;
    std::size_t count = 0;
    void add(Span span) { spans[count++] = span; }
    bool overlap(Span other) const {
        for (std::size_t i = 0; i < count; ++i)
            if (overlaps(spans[i], other)) return true;
        return false;
    }
    bool overlap(const Spans& other) const {
        for (std::size_t i = 0; i < other.count; ++i)
            if (overlap(other.spans[i])) return true;
        return false;
    }
};

// The words the reverb steps of a batch read and write: each offset moves on one word a step, inside the area.
void addReverbSpans(const Spu2ReverbArea& area, std::uint32_t steps, Spans& reads, Spans& writes) {
    if (steps == 0) return;
    using A = Spu2ReverbArea;
    for (std::uint32_t o = 0; o < A::kOffsetCount; ++o) {
        const bool written = o <= A::kIirDestB1 || (o >= A::kMixDestA0 && o <= A::kMixDestB1);
        if (written && !area.writes) continue;
        Spans& to = written ? writes : reads;
        if (area.size == 0) {
            to.add({area.start, 1});
        } else if (steps >= area.size) {
            to.add({area.start, area.size});
        } else {
            const std::uint32_t first = area.address(static_cast<A::Offset>(o));
            const std::uint32_t toEnd = area.start + area.size - first;
            to.add({first, std::min(steps, toEnd)});
            if (steps > toEnd) to.add({area.start, steps - toEnd});
        }
    }
}

}  // namespace

std::uint32_t IopSpu2::Impl::batchFrames(std::uint64_t framesLeft) {
    const std::uint64_t untilPcm = (kPcmBlock - output.size()) / 2;
    std::uint32_t frames = static_cast<std::uint32_t>(std::min<std::uint64_t>({framesLeft, untilPcm, kBatchFrames}));
    if (frames <= 1 || trace) return 1;
    // After a batch of one frame, the next frames run one by one without planning: what ruled the batch out
    // mostly still holds, and planning costs more than a frame.
    if (unplannedFrames != 0) {
        --unplannedFrames;
        return 1;
    }

    bool enabled[2], reportsKeyOn = false;
    for (int core = 0; core < 2; ++core) {
        enabled[core] = (coreReg(core, kAttr) & 0x8000) != 0;
        reportsKeyOn = reportsKeyOn || (enabled[core] && s.cores[core].keyOnPending != 0);
    }
    // A key-on report of core 1 reads core 0's master volume as it stands in the same frame.
    if (reportsKeyOn && keyOnCallback && keyOnPredicate) return 1;
    Span irqs[2];
    for (int core = 0; core < 2; ++core)
        if ((coreReg(core, kAttr) & 0x40) != 0) irqs[core] = {coreAddress(core, kIrqa), 1};
    for (const Span& irq : irqs)
        if (overlaps(irq, kOutputAreas)) return 1;
    std::optional<Spu2ReverbArea> areas[2];
    Span areaSpans[2];  // each reverb's whole work area, to pass over the words inside it when it is clear
    for (int core = 0; core < 2; ++core) {
        if (!enabled[core]) continue;
        areas[core] = reverbArea(core);
        areaSpans[core] = {areas[core]->start, areas[core]->size == 0 ? 1 : areas[core]->size};
    }
    const bool areasMeet = overlaps(areaSpans[0], areaSpans[1]);

    // Everything else depends on the batch's length: halve it until it keeps clear.
    auto keepsClear = [&](std::uint32_t n) {
        // The reverb runs on odd frames; each reverb may share words only with itself.
        Spans reads[2], writes[2];
        for (int core = 0; core < 2; ++core) {
            if (!areas[core]) continue;
            addReverbSpans(*areas[core], static_cast<std::uint32_t>((s.frame + n) / 2 - s.frame / 2), reads[core],
                           writes[core]);
            for (const Spans* spans : {&reads[core], &writes[core]}) {
                if (overlaps(areaSpans[core], kOutputAreas) && spans->overlap(kOutputAreas)) return false;
                for (const Span& irq : irqs)
                    if (overlaps(areaSpans[core], irq) && spans->overlap(irq)) return false;
            }
        }
        if (areasMeet && (reads[0].overlap(writes[1]) || writes[0].overlap(reads[1]) || writes[0].overlap(writes[1])))
            return false;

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
                        if (overlaps(fetch, areaSpans[other]) && writes[other].overlap(fetch)) return false;
                    for (const Span& irq : irqs)
                        if (overlaps(fetch, irq)) return false;
                }
            }
        }
        return true;
    };
    // When even two frames are ruled out, the cause is usually lasting (a voice playing an output area, a reverb
    // crossing one): ask again only after a while.
    if (keepsClear(frames)) return frames;
    if (!keepsClear(2)) {
        unplannedFrames = kUnplannedFrames;
        return 1;
    }
    do frames /= 2;
    while (frames > 2 && !keepsClear(frames));
    return frames;
}

}  // namespace plx::iop::detail
