// Voices: ADPCM decoding, envelopes, volume sweeps, interpolation, pitch and key-on/key-off.

#include <algorithm>
#include <cstdio>

#include "plx/iop/spu2_impl.h"
#include "plx/iop/spu2_tables.h"

namespace plx::iop::detail {

using namespace spu2reg;

namespace {

constexpr std::int32_t kIncreaseSteps[4] = {7, 6, 5, 4};
constexpr std::int32_t kDecreaseSteps[4] = {-8, -7, -6, -5};

std::uint32_t periodFor(std::int32_t shift) { return 1u << std::max(0, shift - 11); }
std::int32_t stepFor(std::int32_t base, std::int32_t shift) { return base * (1 << std::max(0, 11 - shift)); }

// Exponential decreases scale their step by the level; they never stall at a zero step.
std::int32_t scaledStep(std::int32_t step, std::int32_t level) {
    const std::int32_t scaled = static_cast<std::int32_t>(static_cast<std::int64_t>(step) * level / 0x8000);
    return scaled == 0 ? -1 : scaled;
}

std::int32_t clampLevel(std::int32_t v) { return std::clamp(v, 0, 0x7FFF); }

// Counts one frame; true when the phase's period is over and its step applies.
bool tick(std::uint32_t& counter, std::uint32_t period) {
    if (++counter < period) return false;
    counter = 0;
    return true;
}

}  // namespace

void decodeSpu2AdpcmBlock(const std::uint16_t block[8], std::int32_t& s1, std::int32_t& s2, std::int16_t out[28]) {
    const std::uint32_t shift = block[0] & 0xF;
    const std::uint32_t filter = (block[0] >> 4) & 0xF;
    const std::int32_t c0 = kSpu2AdpcmFilters[filter][0];
    const std::int32_t c1 = kSpu2AdpcmFilters[filter][1];
    for (int i = 0; i < 28; ++i) {
        const std::uint32_t nibble = (block[1 + i / 4] >> (4 * (i % 4))) & 0xF;
        const std::int32_t scaled = static_cast<std::int16_t>(nibble << 12) >> shift;
        const std::int32_t sample = clamp16(scaled + ((c0 * s1 + c1 * s2 + 32) >> 6));
        s2 = s1;
        s1 = sample;
        out[i] = static_cast<std::int16_t>(sample);
    }
}

void stepSpu2Volume(Spu2Volume& volume) {
    const std::uint16_t r = volume.reg;
    if ((r & 0x8000) == 0) return;
    const std::int32_t shift = (r >> 2) & 0x1F;
    const bool phase = (r & 0x1000) != 0;
    const bool decrease = (r & 0x2000) != 0;
    const bool exponential = (r & 0x4000) != 0;
    std::int32_t v = phase ? -volume.current : volume.current;
    std::uint32_t period = periodFor(shift);
    if (exponential && !decrease && v > 0x6000) period *= 4;
    std::int32_t step = stepFor((decrease ? kDecreaseSteps : kIncreaseSteps)[r & 3], shift);
    if (exponential && decrease) step = scaledStep(step, v);
    if (tick(volume.counter, period)) v = clampLevel(v + step);
    volume.current = static_cast<std::int16_t>(phase ? -v : v);
}

void stepSpu2Envelope(Spu2Voice& voice, std::uint16_t adsr1, std::uint16_t adsr2) {
    std::int32_t level = voice.envelope;
    if (voice.state == kVoiceAttack) {
        if (level < 0x7FFF) {
            const std::int32_t shift = (adsr1 >> 10) & 0x1F;
            std::uint32_t period = periodFor(shift);
            if ((adsr1 & 0x8000) != 0 && level > 0x6000) period *= 4;
            if (tick(voice.envelopeCounter, period))
                level = clampLevel(level + stepFor(kIncreaseSteps[(adsr1 >> 8) & 3], shift));
            voice.envelope = static_cast<std::int16_t>(level);
            return;
        }
        voice.state = kVoiceDecay;
        voice.envelopeCounter = 0;
    }
    if (voice.state == kVoiceDecay) {
        if (level > ((adsr1 & 0xF) + 1) * 0x800) {
            const std::int32_t shift = (adsr1 >> 4) & 0xF;
            if (tick(voice.envelopeCounter, periodFor(shift)))
                level = clampLevel(level + scaledStep(stepFor(-8, shift), level));
            voice.envelope = static_cast<std::int16_t>(level);
            return;
        }
        voice.state = kVoiceSustain;
        voice.envelopeCounter = 0;
    }
    if (voice.state == kVoiceSustain) {
        const std::int32_t shift = (adsr2 >> 8) & 0x1F;
        const bool decrease = (adsr2 & 0x4000) != 0;
        const bool exponential = (adsr2 & 0x8000) != 0;
        std::int32_t step = stepFor((decrease ? kDecreaseSteps : kIncreaseSteps)[(adsr2 >> 6) & 3], shift);
        if (exponential && decrease) step = scaledStep(step, level);
        std::uint32_t period = periodFor(shift);
        if (exponential && !decrease && level > 0x6000) period *= 4;
        if (tick(voice.envelopeCounter, period)) level = clampLevel(level + step);
        voice.envelope = static_cast<std::int16_t>(level);
        return;
    }
    if (voice.state == kVoiceRelease) {
        const std::int32_t shift = adsr2 & 0x1F;
        std::int32_t step = stepFor(-8, shift);
        if ((adsr2 & 0x20) != 0) step = scaledStep(step, level);
        if (tick(voice.envelopeCounter, periodFor(shift))) level = clampLevel(level + step);
        voice.envelope = static_cast<std::int16_t>(level);
        if (level == 0) voice.state = kVoiceOff;
    }
}

void IopSpu2::Impl::decodeBlock(int core, int v) {
    Spu2Voice& voice = s.cores[core].voices[v];
    const std::uint32_t address = voice.blockAddress & kSoundRamMask & ~7u;
    std::uint16_t block[8];
    for (std::uint32_t i = 0; i < 8; ++i) block[i] = readRam(address + i);
    decodeSpu2AdpcmBlock(block, voice.s1, voice.s2, voice.decoded);
    voice.blockFlags = static_cast<std::uint8_t>(block[0] >> 8);
    const std::uint32_t voiceRegs = kVoiceAddresses + 12u * v;
    if ((voice.blockFlags & 4) != 0 && !voice.loopWritten) setCoreAddress(core, voiceRegs + kLsax, address);
    voice.blockAddress = (address + 8) & kSoundRamMask;
    setCoreAddress(core, voiceRegs + kNax, voice.blockAddress);
    voice.nextSample = 0;
    ++stats.blocksDecoded;
}

void IopSpu2::Impl::keys(int core) {
    Spu2Core& c = s.cores[core];
    for (int v = 0; v < kVoices; ++v) {
        const std::uint32_t bit = 1u << v;
        Spu2Voice& voice = c.voices[v];
        if ((c.keyOnPending & bit) != 0) {
            if (keyOnCallback && keyOnPredicate && keyOnPredicate()) reportKeyOn(core, v);
            voice.envelope = 0;
            voice.envelopeCounter = 0;
            voice.pitchCounter = 0;
            std::fill(std::begin(voice.history), std::end(voice.history), 0);
            voice.s1 = voice.s2 = 0;
            voice.blockFlags = 0;
            voice.loopWritten = false;
            voice.state = kVoiceAttack;
            voice.blockAddress = coreAddress(core, kVoiceAddresses + 12u * v + kSsa) & ~7u;
            decodeBlock(core, v);
            voice.history[3] = voice.decoded[0];
            voice.nextSample = 1;
            c.endx &= ~bit;
            ++stats.keyOns;
            if (trace) {
                const std::uint32_t base = 0x400u * core + 16u * v;
                const std::uint32_t ssa = coreAddress(core, kVoiceAddresses + 12u * v + kSsa);
                std::fprintf(stderr,
                             "[SPU2] keyon core=%u voice=%u ssa=%05X lsa=%05X pitch=%04X adsr=%04X/%04X vol=%04X/%04X "
                             "header=%04X frame=%llu\n",
                             static_cast<unsigned>(core), static_cast<unsigned>(v), ssa,
                             coreAddress(core, kVoiceAddresses + 12u * v + kLsax), reg(base + kPitch),
                             reg(base + kAdsr1), reg(base + kAdsr2), reg(base + kVoll), reg(base + kVolr),
                             s.soundRam[ssa & ~7u], static_cast<unsigned long long>(s.frame));
            }
        } else if ((c.keyOffPending & bit) != 0 && voice.state != kVoiceOff) {
            voice.state = kVoiceRelease;
            voice.envelopeCounter = 0;
        }
    }
    c.keyOnPending = 0;
    c.keyOffPending = 0;
}

void IopSpu2::Impl::reportKeyOn(int core, int v) {
    Spu2KeyOn record;
    record.core = static_cast<std::uint32_t>(core);
    record.voice = static_cast<std::uint32_t>(v);
    const std::uint32_t base = 0x400u * core + 16u * v;
    record.voll = reg(base + kVoll);
    record.volr = reg(base + kVolr);
    record.pitch = reg(base + kPitch);
    record.adsr1 = reg(base + kAdsr1);
    record.adsr2 = reg(base + kAdsr2);
    record.dryLeft = (coreMask(core, kVmixl) >> v & 1) != 0;
    record.dryRight = (coreMask(core, kVmixr) >> v & 1) != 0;
    // The gain from this core's dry output to the speakers: core 1 goes straight to its master
    // volume, core 0 only through core 1's input volume.
    auto gain = [&](std::uint16_t ownBit, std::uint16_t inputBit, std::int32_t master0, std::int32_t master1,
                    std::uint32_t inputVolume) -> std::int32_t {
        if ((coreReg(core, kMmix) & ownBit) == 0) return 0;
        if (core == 1) return master1;
        if ((coreReg(1, kMmix) & inputBit) == 0) return 0;
        return master1 * ((master0 * coreVolume(1, inputVolume)) >> 15) >> 15;
    };
    record.gainLeft = gain(0x800, 0x8, s.cores[0].masterLeft.current, s.cores[1].masterLeft.current, kAvoll);
    record.gainRight = gain(0x400, 0x4, s.cores[0].masterRight.current, s.cores[1].masterRight.current, kAvolr);
    // Copy without the interrupt check: the report is an observer, not a guest access.
    std::uint32_t address = coreAddress(core, kVoiceAddresses + 12u * v + kSsa) & ~7u;
    record.loops = true;
    for (int blocks = 0; blocks < 16384; ++blocks) {
        std::uint16_t flags = 0;
        for (std::uint32_t i = 0; i < 8; ++i) {
            const std::uint16_t word = s.soundRam[(address + i) & kSoundRamMask];
            if (i == 0) flags = word >> 8;
            record.data.push_back(static_cast<std::uint8_t>(word));
            record.data.push_back(static_cast<std::uint8_t>(word >> 8));
        }
        address = (address + 8) & kSoundRamMask;
        if ((flags & 1) != 0) {
            record.loops = (flags & 2) != 0;
            break;
        }
    }
    keyOnCallback(record);
}

std::int32_t IopSpu2::Impl::voiceSample(int core, int v, std::int32_t previousOutput) {
    Spu2Core& c = s.cores[core];
    Spu2Voice& voice = c.voices[v];
    const std::uint32_t base = 0x400u * core + 16u * v;
    stepSpu2Envelope(voice, reg(base + kAdsr1), reg(base + kAdsr2));

    const std::uint32_t bit = 1u << v;
    std::int32_t raw;
    if ((coreMask(core, kNon) & bit) != 0) {
        raw = static_cast<std::int16_t>(c.noiseState);
    } else {
        const auto& t = kSpu2InterpolationTable;
        const std::uint32_t i = (voice.pitchCounter >> 4) & 0xFF;
        const std::int16_t older =
            static_cast<std::int16_t>((t[255 - i] * voice.history[0] >> 15) + (t[511 - i] * voice.history[1] >> 15) +
                                      (t[256 + i] * voice.history[2] >> 15));
        raw = clamp16(older + (t[i] * voice.history[3] >> 15));
    }

    std::int32_t step = reg(base + kPitch) & 0x3FFF;
    if (v > 0 && (coreMask(core, kPmon) & bit) != 0) step = std::min(step * (previousOutput + 0x8000) >> 15, 0x3FFF);
    voice.pitchCounter += static_cast<std::uint32_t>(step);
    while (voice.pitchCounter >= 0x1000) {
        voice.pitchCounter -= 0x1000;
        voice.history[0] = voice.history[1];
        voice.history[1] = voice.history[2];
        voice.history[2] = voice.history[3];
        if (voice.nextSample >= 28) {
            if ((voice.blockFlags & 1) != 0) {
                c.endx |= bit;
                voice.blockAddress = coreAddress(core, kVoiceAddresses + 12u * v + kLsax);
                setCoreAddress(core, kVoiceAddresses + 12u * v + kNax, voice.blockAddress);
                if ((voice.blockFlags & 2) == 0) {
                    voice.state = kVoiceOff;
                    voice.envelope = 0;
                    voice.history[3] = 0;
                    break;
                }
            }
            decodeBlock(core, v);
        }
        voice.history[3] = voice.decoded[voice.nextSample++];
    }
    return voice.envelope * raw >> 15;
}

}  // namespace plx::iop::detail
