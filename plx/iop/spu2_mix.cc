// One output frame: both cores' voice mixing, streaming input, reverb and the master volumes.

#include <cstdio>

#include "plx/iop/spu2_impl.h"

namespace plx::iop::detail {

using namespace spu2reg;

namespace {

std::int32_t parity4(std::uint32_t v) { return ((v >> 15) ^ (v >> 12) ^ (v >> 11) ^ (v >> 10)) & 1; }

std::int32_t mul15(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(a) * b >> 15);
}

}  // namespace

void IopSpu2::Impl::stepNoise(int core) {
    Spu2Core& c = s.cores[core];
    const std::uint16_t attr = coreReg(core, kAttr);
    // Wrapping arithmetic: a restored or long-running counter may drift, but must never overflow.
    std::uint32_t counter = static_cast<std::uint32_t>(c.noiseCounter) - (((attr >> 8) & 3u) | 4u);
    if (static_cast<std::int32_t>(counter) < 0) {
        const std::uint32_t state = c.noiseState;
        c.noiseState = (static_cast<std::uint16_t>((state << 1) | parity4(state))) ^ 1u;
        counter += 0x20000u >> ((attr >> 10) & 15);
    }
    c.noiseCounter = static_cast<std::int32_t>(counter);
}

void IopSpu2::Impl::reverb(int core, std::int32_t inLeft, std::int32_t inRight) {
    Spu2Core& c = s.cores[core];
    c.reverbAccumulator[0] += inLeft;
    c.reverbAccumulator[1] += inRight;
    if ((s.frame & 1) == 0) return;
    const std::int32_t left = mul15(c.reverbAccumulator[0] / 2, coreVolume(core, kInCoefL));
    const std::int32_t right = mul15(c.reverbAccumulator[1] / 2, coreVolume(core, kInCoefR));
    c.reverbAccumulator = {0, 0};

    const std::uint32_t esa = coreAddress(core, kEsa);
    const std::uint32_t eea = coreReg(core, kEea);
    const std::uint32_t end = eea >= 16 ? 0xFFFFFu : (eea << 16 | 0xFFFFu);
    const bool empty = end < esa;
    const std::int64_t areaSize = empty ? 1 : static_cast<std::int64_t>(end - esa) + 1;
    const std::int64_t position = c.reverbPosition;
    auto offset = [&](std::uint32_t reg) -> std::int64_t {
        return static_cast<std::uint32_t>(coreReg(core, reg)) << 16 | coreReg(core, reg + 2);
    };
    auto address = [&](std::int64_t off) -> std::uint32_t {
        if (empty) return esa;
        std::int64_t r = (position + off) % areaSize;
        if (r < 0) r += areaSize;
        return esa + static_cast<std::uint32_t>(r);
    };
    auto read = [&](std::int64_t off) {
        return static_cast<std::int32_t>(static_cast<std::int16_t>(readRam(address(off))));
    };
    const bool writes = (coreReg(core, kAttr) & 0x80) != 0;
    auto write = [&](std::int64_t off, std::int32_t v) {
        if (writes) writeRam(address(off), static_cast<std::uint16_t>(clamp16(v)));
    };

    const std::int32_t alpha = coreVolume(core, kIirAlpha);
    const std::int32_t iirCoef = coreVolume(core, kIirCoef);
    auto iir = [&](std::uint32_t dest, std::uint32_t src, std::int32_t in) {
        const std::int32_t source = read(offset(src));
        const std::int32_t a = read(offset(dest) - 1);
        write(offset(dest), a + mul15(alpha, in + mul15(iirCoef, source) - a));
    };
    iir(kIirDestA0, kIirSrcA0, left);
    iir(kIirDestA1, kIirSrcA1, right);
    iir(kIirDestB0, kIirSrcB0, left);
    iir(kIirDestB1, kIirSrcB1, right);

    std::int32_t l = mul15(coreVolume(core, kAccCoefA), read(offset(kAccSrcA0))) +
        mul15(coreVolume(core, kAccCoefB), read(offset(kAccSrcB0))) +
        mul15(coreVolume(core, kAccCoefC), read(offset(kAccSrcC0))) +
        mul15(coreVolume(core, kAccCoefD), read(offset(kAccSrcD0)));
    std::int32_t r = mul15(coreVolume(core, kAccCoefA), read(offset(kAccSrcA1))) +
        mul15(coreVolume(core, kAccCoefB), read(offset(kAccSrcB1))) +
        mul15(coreVolume(core, kAccCoefC), read(offset(kAccSrcC1))) +
        mul15(coreVolume(core, kAccCoefD), read(offset(kAccSrcD1)));
    auto allPass = [&](std::int32_t& value, std::uint32_t dest, std::uint32_t src, std::int32_t coefficient) {
        const std::int32_t v = read(offset(dest) - offset(src));
        value -= mul15(coefficient, v);
        write(offset(dest), value);
        value = v + mul15(coefficient, value);
    };
    const std::int32_t fbAlpha = coreVolume(core, kFbAlpha);
    const std::int32_t fbX = coreVolume(core, kFbX);
    allPass(l, kMixDestA0, kFbSrcA, fbAlpha);
    allPass(r, kMixDestA1, kFbSrcA, fbAlpha);
    allPass(l, kMixDestB0, kFbSrcB, fbX);
    allPass(r, kMixDestB1, kFbSrcB, fbX);
    c.reverbOut = {static_cast<std::int16_t>(clamp16(l)), static_cast<std::int16_t>(clamp16(r))};
    c.reverbPosition = empty ? 0 : static_cast<std::uint32_t>((position + 1) % areaSize);
}

std::uint32_t IopSpu2::Impl::mix(int core, std::uint32_t core0Output) {
    Spu2Core& c = s.cores[core];
    if ((coreReg(core, kAttr) & 0x8000) == 0) return 0;
    keys(core);
    stepNoise(core);

    const std::uint32_t n = s.frame & 0x1FF;
    const std::uint32_t area = 0x800u * core;
    const std::uint32_t dryLeftMask = coreMask(core, kVmixl), wetLeftMask = coreMask(core, kVmixel);
    const std::uint32_t dryRightMask = coreMask(core, kVmixr), wetRightMask = coreMask(core, kVmixer);
    // Bus sums kept together; each voice is added to each bus through its mask bit.
    std::int32_t dryLeft = 0, dryRight = 0, wetLeft = 0, wetRight = 0;
    std::int32_t previous = 0;
    for (int v = 0; v < kVoices; ++v) {
        Spu2Voice& voice = c.voices[v];
        stepSpu2Volume(voice.left);
        stepSpu2Volume(voice.right);
        const std::int32_t out = voice.state != kVoiceOff ? voiceSample(core, v, previous) : 0;
        if (v == 1 || v == 3)
            writeRam(0x400 + area + (v == 3 ? 0x200u : 0u) + n, static_cast<std::uint16_t>(clamp16(out)));
        const std::int32_t l = out * voice.left.current >> 15;
        const std::int32_t r = out * voice.right.current >> 15;
        const std::int32_t bit = 1 << v;
        dryLeft += l & -static_cast<std::int32_t>((dryLeftMask & bit) != 0);
        wetLeft += l & -static_cast<std::int32_t>((wetLeftMask & bit) != 0);
        dryRight += r & -static_cast<std::int32_t>((dryRightMask & bit) != 0);
        wetRight += r & -static_cast<std::int32_t>((wetRightMask & bit) != 0);
        previous = out;
    }
    dryLeft = clamp16(dryLeft);
    dryRight = clamp16(dryRight);
    wetLeft = clamp16(wetLeft);
    wetRight = clamp16(wetRight);
    writeRam(0x1000 + area + n, static_cast<std::uint16_t>(dryLeft));
    writeRam(0x1200 + area + n, static_cast<std::uint16_t>(dryRight));
    writeRam(0x1400 + area + n, static_cast<std::uint16_t>(wetLeft));
    writeRam(0x1600 + area + n, static_cast<std::uint16_t>(wetRight));

    std::int32_t streamLeft = 0, streamRight = 0;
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
    streamLeft = streamLeft * coreVolume(core, kBvoll) >> 15;
    streamRight = streamRight * coreVolume(core, kBvolr) >> 15;
    std::int32_t inputLeft = 0, inputRight = 0;
    if (core == 1) {
        inputLeft = static_cast<std::int16_t>(core0Output) * coreVolume(1, kAvoll) >> 15;
        inputRight = static_cast<std::int16_t>(core0Output >> 16) * coreVolume(1, kAvolr) >> 15;
    }

    const std::uint16_t mmix = coreReg(core, kMmix);
    auto on = [mmix](int bit, std::int32_t v) { return (mmix >> bit & 1) != 0 ? v : 0; };
    reverb(core, clamp16(on(9, wetLeft) + on(5, streamLeft) + on(1, inputLeft)),
           clamp16(on(8, wetRight) + on(4, streamRight) + on(0, inputRight)));

    const std::int32_t sumLeft =
        on(11, dryLeft) + on(7, streamLeft) + on(3, inputLeft) + (coreVolume(core, kEvoll) * c.reverbOut[0] >> 15);
    const std::int32_t sumRight =
        on(10, dryRight) + on(6, streamRight) + on(2, inputRight) + (coreVolume(core, kEvolr) * c.reverbOut[1] >> 15);
    stepSpu2Volume(c.masterLeft);
    stepSpu2Volume(c.masterRight);
    auto master = [](std::int32_t sum, std::int32_t volume) {
        const std::int32_t product = clamp16(sum) * volume;
        return product > 0x3FFF7FFF ? 0x7FFF : product >> 15;
    };
    const std::uint16_t outLeft = static_cast<std::uint16_t>(master(sumLeft, c.masterLeft.current));
    const std::uint16_t outRight = static_cast<std::uint16_t>(master(sumRight, c.masterRight.current));
    return outLeft | static_cast<std::uint32_t>(outRight) << 16;
}

void IopSpu2::Impl::runFrame() {
    const std::uint32_t n = s.frame & 0x1FF;
    const std::uint32_t core0 = mix(0, 0);
    writeRam(0x800 + n, static_cast<std::uint16_t>(core0));
    writeRam(0xA00 + n, static_cast<std::uint16_t>(core0 >> 16));
    const std::uint32_t core1 = mix(1, core0);
    output.push_back(static_cast<std::int16_t>(core1));
    output.push_back(static_cast<std::int16_t>(core1 >> 16));
    ++stats.frames;
    if (core1 != 0) ++stats.nonzeroFrames;
    ++s.frame;
    if (output.size() >= kPcmBlock) deliverPcm();
    if (trace && s.frame % 48000 == 0) traceSummary();
}

void IopSpu2::Impl::deliverPcm() {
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
    for (std::uint32_t address = 0x2808; address <= 0x3800; address += 8)
        if ((s.soundRam[address] >> 8) != 2) std::fprintf(stderr, " %05X=%02X", address, s.soundRam[address] >> 8);
    std::fprintf(stderr, "\n");
    const std::uint32_t v22 = kVoiceAddresses + 12u * 22;
    std::fprintf(stderr, "[SPU2] irqa=%05X/%05X irqinfo=%04X irqs=%llu v22 nax=%05X lsa=%05X ssa=%05X\n",
                 coreAddress(0, kIrqa), coreAddress(1, kIrqa), reg(kIrqInfo), ull(stats.interrupts),
                 coreAddress(0, v22 + kNax), coreAddress(0, v22 + kLsax), coreAddress(0, v22 + kSsa));
}

}  // namespace plx::iop::detail
