// One output frame: both cores' voice mixing, streaming input, reverb and the master volumes.

#include <algorithm>
#include <cstdio>

#include "plx/iop/spu2_impl.h"

namespace plx::iop::detail {

using namespace spu2reg;

namespace {

// Low bit of the XOR of bits 15, 12, 11 and 10; stepNoise shifts this bit into the noise state as
// feedback.
std::int32_t parity4(std::uint32_t v) { return ((v >> 15) ^ (v >> 12) ^ (v >> 11) ^ (v >> 10)) & 1; }

// Q15 multiply: the product is widened to 64 bits so that an accumulator times a coefficient
// cannot overflow, then arithmetically shifted down by 15. For example, 0x4000 times 1000 gives
// 500.
std::int32_t mul15(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(a) * b >> 15);
}

}  // namespace

// Counts the core's noise clock down once per frame. Each time it goes negative, the 16-bit noise
// state takes one shift step and the counter is reloaded. Only one state step can happen per call.
void IopSpu2::Impl::stepNoise(int core) {
    Spu2Core& c = s.cores[core];
    const std::uint16_t attr = coreReg(core, kAttr);
    // Wrapping arithmetic: a restored or long-running counter may drift, but must never overflow.
    std::uint32_t counter = static_cast<std::uint32_t>(c.noiseCounter) - (((attr >> 8) & 3u) | 4u);
    // The counter is tested for negative through its signed view of the wrapped unsigned value.
    if (static_cast<std::int32_t>(counter) < 0) {
        const std::uint32_t state = c.noiseState;
        c.noiseState = (static_cast<std::uint16_t>((state << 1) | parity4(state))) ^ 1u;
        // The reload is 0x20000 shifted right by ATTR bits 10 to 13. A field of 0 adds 0x20000,
        // and a field of 15 adds 4.
        counter += 0x20000u >> ((attr >> 10) & 15);
    }
    c.noiseCounter = static_cast<std::int32_t>(counter);
}

// The layout is cached per core and built on first use. The position is recomputed on every call
// from the core's saved reverbPosition, so a cached layout always starts where the last step left
// off. A zero size leaves the layout's own position.
Spu2ReverbArea IopSpu2::Impl::reverbArea(int core) {
    std::optional<Spu2ReverbArea>& layout = reverbLayouts[core];
    if (!layout) layout = reverbLayout(core);
    Spu2ReverbArea area = *layout;
    if (area.size != 0) area.position = static_cast<std::uint32_t>(s.cores[core].reverbPosition % area.size);
    return area;
}

Spu2ReverbArea IopSpu2::Impl::reverbLayout(int core) const {
    Spu2ReverbArea area;
    area.start = coreAddress(core, kEsa);
    const std::uint32_t eea = coreReg(core, kEea);
    // An EEA of 16 or more ends the area at the last 20-bit word. Otherwise the end is the last
    // word of the EEA's 64K-word page: an EEA of 2 gives 0x2FFFF.
    const std::uint32_t end = eea >= 16 ? 0xFFFFFu : (eea << 16 | 0xFFFFu);
    area.writes = (coreReg(core, kAttr) & 0x80) != 0;
    area.inLeft = coreVolume(core, kInCoefL);
    area.inRight = coreVolume(core, kInCoefR);
    area.iirAlpha = coreVolume(core, kIirAlpha);
    area.iirCoef = coreVolume(core, kIirCoef);
    area.fbAlpha = coreVolume(core, kFbAlpha);
    area.fbX = coreVolume(core, kFbX);
    for (std::uint32_t k = 0; k < 4; ++k) area.accCoef[k] = coreVolume(core, kAccCoefA + k);
    // If the end lies before the start, the area keeps its default size and no offsets are
    // computed.
    if (end < area.start) return area;
    // The size is inclusive. A start of 0x20000 with an end of 0x2FFFF gives 0x10000 words.
    area.size = end - area.start + 1;
    // Offsets are whole 32-bit register pairs; their sums and differences reduce into the area the
    // mathematical way (a "- 1" at offset 0 is the area's last word).
    const std::int64_t size = area.size;
    // C++ % keeps the sign of the dividend, so a negative remainder is shifted up by one size.
    // With a size of 0x10000, an offset of -1 becomes 0xFFFF.
    auto reduce = [size](std::int64_t offset) {
        const std::int64_t r = offset % size;
        return static_cast<std::uint32_t>(r < 0 ? r + size : r);
    };
    auto offset = [&](std::uint32_t reg) -> std::int64_t {
        // The register at reg holds the high half and the one at reg + 2 holds the low half.
        return static_cast<std::uint32_t>(coreReg(core, reg)) << 16 | coreReg(core, reg + 2);
    };
    using A = Spu2ReverbArea;
    const std::uint32_t iirDest[4] = {kIirDestA0, kIirDestA1, kIirDestB0, kIirDestB1};
    const std::uint32_t iirSrc[4] = {kIirSrcA0, kIirSrcA1, kIirSrcB0, kIirSrcB1};
    const std::uint32_t accSrc[8] = {kAccSrcA0, kAccSrcB0, kAccSrcC0, kAccSrcD0,
                                     kAccSrcA1, kAccSrcB1, kAccSrcC1, kAccSrcD1};
    const std::uint32_t mixDest[4] = {kMixDestA0, kMixDestA1, kMixDestB0, kMixDestB1};
    // Feedback sources are repeated so that index i lines up with mixDest: A serves A0 and A1, and
    // B serves B0 and B1.
    const std::uint32_t fbSrc[4] = {kFbSrcA, kFbSrcA, kFbSrcB, kFbSrcB};
    for (std::uint32_t i = 0; i < 4; ++i) {
        area.offsets[A::kIirDestA0 + i] = reduce(offset(iirDest[i]));
        // This is the word just before each IIR destination, which reverbStep reads as that
        // filter's previous output.
        area.offsets[A::kIirDestA0Before + i] = reduce(offset(iirDest[i]) - 1);
        area.offsets[A::kIirSrcA0 + i] = reduce(offset(iirSrc[i]));
        area.offsets[A::kMixDestA0 + i] = reduce(offset(mixDest[i]));
        // This is the mix destination minus its feedback source, the delayed tap that each
        // all-pass stage reads.
        area.offsets[A::kMixDestA0Back + i] = reduce(offset(mixDest[i]) - offset(fbSrc[i]));
    }
    for (std::uint32_t i = 0; i < 8; ++i) area.offsets[A::kAccSrcA0 + i] = reduce(offset(accSrc[i]));
    return area;
}

// Inputs accumulate every frame, but a reverb step runs only on odd frames, over half the
// two-frame sum scaled by the input coefficients, so reverb runs at half the frame rate. The
// caller's optional area is filled once and reused for the rest of the batch.
void IopSpu2::Impl::reverb(int core, bool oddFrame, std::optional<Spu2ReverbArea>& area, std::int32_t inLeft,
                           std::int32_t inRight) {
    Spu2Core& c = s.cores[core];
    c.reverbAccumulator[0] += inLeft;
    c.reverbAccumulator[1] += inRight;
    if (!oddFrame) return;
    if (!area) area = reverbArea(core);
    const std::int32_t left = mul15(c.reverbAccumulator[0] / 2, area->inLeft);
    const std::int32_t right = mul15(c.reverbAccumulator[1] / 2, area->inRight);
    c.reverbAccumulator = {0, 0};
    // With an interrupt armed, the instantiation that goes through readRam and writeRam is chosen.
    // Otherwise sound RAM is accessed directly.
    if (irqArmed)
        reverbStep<true>(c, *area, left, right);
    else
        reverbStep<false>(c, *area, left, right);
}

template <bool CheckIrq>
void IopSpu2::Impl::reverbStep(Spu2Core& c, Spu2ReverbArea& area, std::int32_t left, std::int32_t right) {
    using A = Spu2ReverbArea;
    // The stages in their order of reads and writes.
    auto read = [&](std::uint32_t o) {
        const std::uint32_t address = area.address(static_cast<A::Offset>(o));
        return static_cast<std::int32_t>(static_cast<std::int16_t>(CheckIrq ? readRam(address) : s.soundRam[address]));
    };
    auto write = [&](std::uint32_t o, std::int32_t v) {
        // With writes off, the stages still read and produce output, but the buffer is left
        // unchanged.
        if (!area.writes) return;
        const std::uint32_t address = area.address(static_cast<A::Offset>(o));
        const auto value = static_cast<std::uint16_t>(clamp16(v));
        if (CheckIrq)
            writeRam(address, value);
        else
            s.soundRam[address] = value;
    };

    // Index i follows the IIR order A0, A1, B0, B1. The A filters take their own side and the B
    // filters take the opposite one.
    const std::int32_t inputs[4] = {left, right, left, right};  // A0, A1 same side; B0, B1 cross
    for (std::uint32_t i = 0; i < 4; ++i) {
        const std::int32_t source = read(A::kIirSrcA0 + i);
        const std::int32_t a = read(A::kIirDestA0Before + i);
        // One-pole smoothing: the previous output a moves toward the input plus the coefficient
        // times the source, by the fraction iirAlpha.
        write(A::kIirDestA0 + i, a + mul15(area.iirAlpha, inputs[i] + mul15(area.iirCoef, source) - a));
    }

    std::int32_t sums[2] = {0, 0};
    for (std::uint32_t side = 0; side < 2; ++side)
        for (std::uint32_t k = 0; k < 4; ++k) sums[side] += mul15(area.accCoef[k], read(A::kAccSrcA0 + 4 * side + k));
    std::int32_t l = sums[0], r = sums[1];
    // The write goes to the mix destination after the delayed tap is subtracted. The stage's
    // output is then that tap plus the coefficient times the written value. Reordering these lines
    // changes what is stored.
    auto allPass = [&](std::int32_t& value, std::uint32_t i, std::int32_t coefficient) {
        const std::int32_t v = read(A::kMixDestA0Back + i);
        value -= mul15(coefficient, v);
        write(A::kMixDestA0 + i, value);
        value = v + mul15(coefficient, value);
    };
    allPass(l, 0, area.fbAlpha);
    allPass(r, 1, area.fbAlpha);
    allPass(l, 2, area.fbX);
    allPass(r, 3, area.fbX);
    c.reverbOut = {static_cast<std::int16_t>(clamp16(l)), static_cast<std::int16_t>(clamp16(r))};
    // The position wraps to 0 at the area size. It is saved in the core so that the next
    // reverbArea call resumes from it.
    if (area.size != 0) area.position = area.position + 1 == area.size ? 0 : area.position + 1;
    c.reverbPosition = area.position;
}

void IopSpu2::Impl::mixCore(int core, std::uint32_t frames, const std::uint32_t* input, std::uint32_t* output) {
    Spu2Core& c = s.cores[core];
    // When ATTR bit 15 is clear, the core outputs zeros and its keys, noise and voices do not
    // advance.
    if ((coreReg(core, kAttr) & 0x8000) == 0) {
        std::fill(output, output + frames, 0u);
        return;
    }
    // Pending key-ons and key-offs apply before any voice runs, so they take effect at the start
    // of the batch.
    keys(core);
    std::array<std::int16_t, kBatchFrames> noise;
    for (std::uint32_t f = 0; f < frames; ++f) {
        stepNoise(core);
        noise[f] = static_cast<std::int16_t>(c.noiseState);
    }

    // The voices, one after the other over all frames; each one's outputs drive the next one's pitch modulation.
    const std::uint32_t area = 0x800u * core;
    Spu2Buses buses;
    for (auto* bus : {&buses.dryLeft, &buses.dryRight, &buses.wetLeft, &buses.wetRight, &buses.unheard})
        std::fill(bus->begin(), bus->begin() + frames, 0);
    // The two buffers alternate: voice v writes outputs[v & 1] and reads the previous voice's
    // output from the other buffer. Buffer 1 is zeroed because voice 0 reads it first.
    std::array<std::int32_t, kBatchFrames> outputs[2];
    std::fill(outputs[1].begin(), outputs[1].begin() + frames, 0);
    const Spu2VoiceMasks masks{coreMask(core, kPmon),   coreMask(core, kNon),   coreMask(core, kVmixl),
                               coreMask(core, kVmixel), coreMask(core, kVmixr), coreMask(core, kVmixer)};
    for (int v = 0; v < kVoices; ++v) {
        std::int32_t* out = outputs[v & 1].data();
        runVoice(core, v, masks, frames, noise.data(), outputs[(v + 1) & 1].data(), out, buses);
        // The outputs of voices 1 and 3 go to 512-word rings indexed by frame modulo 512. Voice
        // 3's ring sits 0x200 past voice 1's.
        if (v == 1 || v == 3)
            for (std::uint32_t f = 0; f < frames; ++f)
                writeRam(0x400 + area + (v == 3 ? 0x200u : 0u) + ((s.frame + f) & 0x1FF),
                         static_cast<std::uint16_t>(clamp16(out[f])));
    }

    // Then frame by frame: the buses' output areas, streaming input, reverb and the master volumes.
    const std::uint16_t mmix = coreReg(core, kMmix);
    // Each MMIX bit gates one source. Bits 11 and 10 send dry to the output, 9 and 8 send wet to
    // reverb, 7 and 6 send stream to the output, 5 and 4 send stream to reverb, 3 and 2 send input
    // to the output, and 1 and 0 send input to reverb.
    auto on = [mmix](int bit, std::int32_t v) { return (mmix >> bit & 1) != 0 ? v : 0; };
    const std::int32_t streamVolumeLeft = coreVolume(core, kBvoll), streamVolumeRight = coreVolume(core, kBvolr);
    // The input volumes are always read from core 1. Only core 1 receives an input buffer.
    const std::int32_t inputVolumeLeft = coreVolume(1, kAvoll), inputVolumeRight = coreVolume(1, kAvolr);
    const std::int32_t reverbVolumeLeft = coreVolume(core, kEvoll), reverbVolumeRight = coreVolume(core, kEvolr);
    // Decided once per batch. The master volumes step every frame only when either register has
    // bit 15 set.
    const bool masterSweeps = ((c.masterLeft.reg | c.masterRight.reg) & 0x8000) != 0;
    std::optional<Spu2ReverbArea> reverbAt;
    for (std::uint32_t f = 0; f < frames; ++f) {
        const std::uint64_t frame = s.frame + f;
        const std::uint32_t n = frame & 0x1FF;
        // The buses are clamped to 16 bits before they go to RAM and before any further mixing.
        const std::int32_t dryLeft = clamp16(buses.dryLeft[f]);
        const std::int32_t dryRight = clamp16(buses.dryRight[f]);
        const std::int32_t wetLeft = clamp16(buses.wetLeft[f]);
        const std::int32_t wetRight = clamp16(buses.wetRight[f]);
        writeRam(0x1000 + area + n, static_cast<std::uint16_t>(dryLeft));
        writeRam(0x1200 + area + n, static_cast<std::uint16_t>(dryRight));
        writeRam(0x1400 + area + n, static_cast<std::uint16_t>(wetLeft));
        writeRam(0x1600 + area + n, static_cast<std::uint16_t>(wetRight));

        std::int32_t streamLeft = 0, streamRight = 0;
        // The stream takes at most one queued stereo pair per frame. An empty queue makes the
        // stream silent for that frame and leaves the input ring and its position untouched.
        if (!c.autoDmaQueue.empty()) {
            const Spu2StereoPair pair = c.autoDmaQueue.front();
            c.autoDmaQueue.pop_front();
            const std::uint32_t at = 0x400u * core + (c.inputPosition & 0x1FF);
            writeRam(0x2000 + at, static_cast<std::uint16_t>(pair[0]));
            writeRam(0x2200 + at, static_cast<std::uint16_t>(pair[1]));
            ++c.inputPosition;
            streamLeft = pair[0];
            streamRight = pair[1];
        }
        streamLeft = streamLeft * streamVolumeLeft >> 15;
        streamRight = streamRight * streamVolumeRight >> 15;
        std::int32_t inputLeft = 0, inputRight = 0;
        // The input is core 0's packed output, with left in the low 16 bits and right in the high
        // 16 bits.
        if (input) {
            inputLeft = static_cast<std::int16_t>(input[f]) * inputVolumeLeft >> 15;
            inputRight = static_cast<std::int16_t>(input[f] >> 16) * inputVolumeRight >> 15;
        }

        reverb(core, (frame & 1) != 0, reverbAt, clamp16(on(9, wetLeft) + on(5, streamLeft) + on(1, inputLeft)),
               clamp16(on(8, wetRight) + on(4, streamRight) + on(0, inputRight)));

        // The reverb return is scaled by EVOL and is not gated by any MMIX bit.
        const std::int32_t sumLeft =
            on(11, dryLeft) + on(7, streamLeft) + on(3, inputLeft) + (reverbVolumeLeft * c.reverbOut[0] >> 15);
        const std::int32_t sumRight =
            on(10, dryRight) + on(6, streamRight) + on(2, inputRight) + (reverbVolumeRight * c.reverbOut[1] >> 15);
        if (masterSweeps) {
            stepSpu2Volume(c.masterLeft);
            stepSpu2Volume(c.masterRight);
        }
        auto master = [](std::int32_t sum, std::int32_t volume) {
            const std::int32_t product = clamp16(sum) * volume;
            // Stops the one product that would shift to 0x8000 and wrap to negative: -32768 times
            // -32768 is 0x40000000, which becomes 0x7FFF.
            return product > 0x3FFF7FFF ? 0x7FFF : product >> 15;
        };
        const std::uint16_t outLeft = static_cast<std::uint16_t>(master(sumLeft, c.masterLeft.current));
        const std::uint16_t outRight = static_cast<std::uint16_t>(master(sumRight, c.masterRight.current));
        output[f] = outLeft | static_cast<std::uint32_t>(outRight) << 16;
    }
}

// Core 0 is mixed first with no input. Its packed output is written to the 0x800 and 0xA00 rings
// and then becomes core 1's input. Core 1's output is appended to the PCM buffer as interleaved
// left and right samples. frames must not exceed kBatchFrames.
void IopSpu2::Impl::runFrames(std::uint32_t frames) {
    std::array<std::uint32_t, kBatchFrames> core0, core1;
    mixCore(0, frames, nullptr, core0.data());
    for (std::uint32_t f = 0; f < frames; ++f) {
        const std::uint32_t n = (s.frame + f) & 0x1FF;
        writeRam(0x800 + n, static_cast<std::uint16_t>(core0[f]));
        writeRam(0xA00 + n, static_cast<std::uint16_t>(core0[f] >> 16));
    }
    mixCore(1, frames, core0.data(), core1.data());
    for (std::uint32_t f = 0; f < frames; ++f) {
        output.push_back(static_cast<std::int16_t>(core1[f]));
        output.push_back(static_cast<std::int16_t>(core1[f] >> 16));
        ++stats.frames;
        // A frame counts as nonzero if either channel is nonzero.
        if (core1[f] != 0) ++stats.nonzeroFrames;
    }
    s.frame += frames;
    // Delivery happens only once the buffer reaches kPcmBlock samples.
    if (output.size() >= kPcmBlock) deliverPcm();
    // The summary prints only when a batch ends exactly on a multiple of 48000 frames.
    if (trace && s.frame % 48000 == 0) traceSummary();
}

void IopSpu2::Impl::deliverPcm() {
    // The buffer is cleared even when no callback is set, so those samples are dropped.
    if (!output.empty() && pcmCallback) pcmCallback(std::span<const std::int16_t>(output.data(), output.size()));
    output.clear();
}

void IopSpu2::Impl::traceSummary() {
    auto ull = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
    std::fprintf(stderr,
                 "[SPU2] frames=%llu nonzero=%llu keys=%llu blocks=%llu dmaBytes=%llu attr=%04X/%04X mmix=%04X/%04X\n",
                 ull(stats.frames), ull(stats.nonzeroFrames), ull(stats.keyOns), ull(stats.blocksDecoded),
                 ull(stats.dmaBytes), coreReg(0, kAttr), coreReg(1, kAttr), coreReg(0, kMmix), coreReg(1, kMmix));
    std::fprintf(stderr, "[SPU2] pio=%llu/%llu tsa=%05X/%05X\n", ull(dataPortWrites[0]), ull(dataPortWrites[1]),
                 coreAddress(0, kTsa), coreAddress(1, kTsa));
    std::fprintf(stderr, "[SPU2] ringflags:");
    // Scans every eighth word from 0x2808 through 0x3800 and prints the high byte of each one that
    // is not 2.
    for (std::uint32_t address = 0x2808; address <= 0x3800; address += 8)
        if ((s.soundRam[address] >> 8) != 2) std::fprintf(stderr, " %05X=%02X", address, s.soundRam[address] >> 8);
    std::fprintf(stderr, "\n");
    const std::uint32_t v22 = kVoiceAddresses + 12u * 22;
    std::fprintf(stderr, "[SPU2] irqa=%05X/%05X irqinfo=%04X irqs=%llu v22 nax=%05X lsa=%05X ssa=%05X\n",
                 coreAddress(0, kIrqa), coreAddress(1, kIrqa), reg(kIrqInfo), ull(stats.interrupts),
                 coreAddress(0, v22 + kNax), coreAddress(0, v22 + kLsax), coreAddress(0, v22 + kSsa));
}

}  // namespace plx::iop::detail
