// Voices: ADPCM decoding, envelopes, volume sweeps, interpolation, pitch and key-on/key-off.

#include <algorithm>
#include <cstdio>
#include <cstring>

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

namespace {

// One filter's decoding with its coefficients as constants: the compiler turns the products into shifts and adds,
// and a filter without prediction into a loop without a chain from sample to sample. The chain through the two
// newest samples is the decoder's cost, so the history stays in locals.
template <std::int32_t C0, std::int32_t C1>
void decodeWith(const std::uint16_t block[8], std::uint32_t shift, std::int32_t& s1, std::int32_t& s2,
                std::int16_t* out, std::int16_t* copy) {
    std::int32_t newest = s1, older = s2;
    // One sample from the nibble in bits 12 to 15 of top, shifted down with its sign.
    auto decode = [&](std::uint32_t top) {
        const std::int32_t scaled = static_cast<std::int16_t>(top & 0xF000) >> shift;
        const std::int32_t sample = clampRarely16(scaled + ((C0 * newest + C1 * older + 32) >> 6));
        older = newest;
        newest = sample;
        *out++ = static_cast<std::int16_t>(sample);
        *copy++ = static_cast<std::int16_t>(sample);
    };
    for (int word = 1; word < 8; ++word) {
        const std::uint32_t nibbles = block[word];  // the lowest nibble first
        decode(nibbles << 12);
        decode(nibbles << 8);
        decode(nibbles << 4);
        decode(nibbles);
    }
    s1 = newest;
    s2 = older;
}

// Decodes into out and, sample by sample as each is known, into copy (which may be out).
void decodeInto(const std::uint16_t block[8], std::int32_t& s1, std::int32_t& s2, std::int16_t* out,
                std::int16_t* copy) {
    const std::uint32_t shift = block[0] & 0xF;
    const auto& f = kSpu2AdpcmFilters;
    switch ((block[0] >> 4) & 0xF) {
    case 1: return decodeWith<f[1][0], f[1][1]>(block, shift, s1, s2, out, copy);
    case 2: return decodeWith<f[2][0], f[2][1]>(block, shift, s1, s2, out, copy);
    case 3: return decodeWith<f[3][0], f[3][1]>(block, shift, s1, s2, out, copy);
    case 4: return decodeWith<f[4][0], f[4][1]>(block, shift, s1, s2, out, copy);
    default: return decodeWith<0, 0>(block, shift, s1, s2, out, copy);
    }
}

}  // namespace

void decodeSpu2AdpcmBlock(const std::uint16_t block[8], std::int32_t& s1, std::int32_t& s2, std::int16_t out[28]) {
    decodeInto(block, s1, s2, out, out);
}

namespace {

// The voice loops call this for every frame of a sweeping voice, so it is kept where they can inline it.
inline void sweep(Spu2Volume& volume) {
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

}  // namespace

void stepSpu2Volume(Spu2Volume& volume) { sweep(volume); }

namespace {

// The frames from one step of the voice's envelope phase to the next, at its current level.
std::uint32_t phasePeriod(const Spu2Voice& voice, std::uint16_t adsr1, std::uint16_t adsr2) {
    const bool high = voice.envelope > 0x6000;
    switch (voice.state) {
    case kVoiceAttack: return periodFor((adsr1 >> 10) & 0x1F) * ((adsr1 & 0x8000) != 0 && high ? 4 : 1);
    case kVoiceDecay: return periodFor((adsr1 >> 4) & 0xF);
    case kVoiceSustain: return periodFor((adsr2 >> 8) & 0x1F) * ((adsr2 & 0xC000) == 0x8000 && high ? 4 : 1);
    case kVoiceRelease: return periodFor(adsr2 & 0x1F);
    default: return 0;
    }
}

// The period of the voice's phase when its envelope steps can only count frames until that period is over: the
// level stays, and so does the phase. 0 when the next step may change the phase.
std::uint32_t countingPeriod(const Spu2Voice& voice, std::uint16_t adsr1, std::uint16_t adsr2) {
    const std::int32_t level = voice.envelope;
    const bool phaseEnds = (voice.state == kVoiceAttack && level >= 0x7FFF) ||
        (voice.state == kVoiceDecay && level <= ((adsr1 & 0xF) + 1) * 0x800) ||
        (voice.state == kVoiceRelease && level == 0) || voice.state == kVoiceOff;
    return phaseEnds ? 0 : phasePeriod(voice, adsr1, adsr2);
}

void stepEnvelope(Spu2Voice& voice, std::uint16_t adsr1, std::uint16_t adsr2) {
    std::int32_t level = voice.envelope;
    if (voice.state == kVoiceAttack) {
        if (level < 0x7FFF) {
            if (tick(voice.envelopeCounter, phasePeriod(voice, adsr1, adsr2)))
                level = clampLevel(level + stepFor(kIncreaseSteps[(adsr1 >> 8) & 3], (adsr1 >> 10) & 0x1F));
            voice.envelope = static_cast<std::int16_t>(level);
            return;
        }
        voice.state = kVoiceDecay;
        voice.envelopeCounter = 0;
    }
    if (voice.state == kVoiceDecay) {
        if (level > ((adsr1 & 0xF) + 1) * 0x800) {
            if (tick(voice.envelopeCounter, phasePeriod(voice, adsr1, adsr2)))
                level = clampLevel(level + scaledStep(stepFor(-8, (adsr1 >> 4) & 0xF), level));
            voice.envelope = static_cast<std::int16_t>(level);
            return;
        }
        voice.state = kVoiceSustain;
        voice.envelopeCounter = 0;
    }
    if (voice.state == kVoiceSustain) {
        if (tick(voice.envelopeCounter, phasePeriod(voice, adsr1, adsr2))) {
            const bool decrease = (adsr2 & 0x4000) != 0;
            std::int32_t step =
                stepFor((decrease ? kDecreaseSteps : kIncreaseSteps)[(adsr2 >> 6) & 3], (adsr2 >> 8) & 0x1F);
            if ((adsr2 & 0x8000) != 0 && decrease) step = scaledStep(step, level);
            level = clampLevel(level + step);
        }
        voice.envelope = static_cast<std::int16_t>(level);
        return;
    }
    if (voice.state == kVoiceRelease) {
        if (tick(voice.envelopeCounter, phasePeriod(voice, adsr1, adsr2))) {
            std::int32_t step = stepFor(-8, adsr2 & 0x1F);
            if ((adsr2 & 0x20) != 0) step = scaledStep(step, level);
            level = clampLevel(level + step);
        }
        voice.envelope = static_cast<std::int16_t>(level);
        if (level == 0) voice.state = kVoiceOff;
    }
}

}  // namespace

void stepSpu2Envelope(Spu2Voice& voice, std::uint16_t adsr1, std::uint16_t adsr2) { stepEnvelope(voice, adsr1, adsr2); }

void IopSpu2::Impl::decodeBlock(int core, int v, std::int16_t* window) {
    Spu2Voice& voice = s.cores[core].voices[v];
    const std::uint32_t address = voice.blockAddress & kSoundRamMask & ~7u;
    std::uint16_t block[8];
    if (irqArmed) {
        for (std::uint32_t i = 0; i < 8; ++i) block[i] = readRam(address + i);
    } else {
        std::memcpy(block, s.soundRam.data() + address, sizeof block);  // a block never wraps: it is aligned
    }
    decodeInto(block, voice.s1, voice.s2, voice.decoded, window ? window : voice.decoded);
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

bool IopSpu2::Impl::advanceSamples(int core, int v, std::int16_t* window) {
    Spu2Core& c = s.cores[core];
    bool fetched = false;
    Spu2Voice& voice = c.voices[v];
    const std::uint32_t bit = 1u << v;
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
            decodeBlock(core, v, window);
            fetched = true;
        }
        voice.history[3] = voice.decoded[voice.nextSample++];
    }
    return fetched;
}

template <bool Noisy, bool Modulated, bool Sweeps>
void IopSpu2::Impl::playVoice(int core, int v, const VoiceFrames& frames) {
    Spu2Voice& voice = s.cores[core].voices[v];
    // A copy the compiler can keep in registers: stores to the output arrays cannot change it.
    const VoiceFrames in = frames;
    // The voice's moving parts in locals; the voice itself is brought up to date before anything else may look
    // at it: an envelope step that is more than counting, a block boundary (whose fetch may raise an interrupt),
    // and the end of the batch.
    std::int32_t state = voice.state;
    std::uint32_t envelopeCounter = voice.envelopeCounter;
    // The envelope counts its frames up to this, and then steps.
    std::uint32_t countingTo = countingPeriod(voice, in.adsr1, in.adsr2);
    std::uint32_t counter = voice.pitchCounter;
    // The samples as the voice meets them: its four-sample history (oldest first) followed by what is left of the
    // current block, so that moving on inside the block moves a position.
    std::int16_t samples[4 + 28];
    std::uint32_t newest = 3, last = 3;
    auto loadSamples = [&] {
        const std::uint32_t left = voice.nextSample < 28 ? 28 - voice.nextSample : 0;
        std::memcpy(samples, voice.history, sizeof voice.history);
        std::memcpy(samples + 4, voice.decoded + (28 - left), left * sizeof(std::int16_t));
        newest = 3;
        last = 3 + left;
    };
    auto storeSamples = [&] {
        std::memcpy(voice.history, samples + newest - 3, sizeof voice.history);
        voice.nextSample = 28 - (last - newest);
    };
    loadSamples();
    const std::int32_t leftVolume = voice.left.current, rightVolume = voice.right.current;
    std::int16_t volumes[Sweeps ? 2 : 1][Sweeps ? kBatchFrames : 1];  // each frame's, when they sweep
    if (state == kVoiceOff) {
        // Nothing keys a voice on inside a batch: it stays silent, only its volumes move.
        for (std::uint32_t f = 0; f < in.frames; ++f) {
            if (Sweeps) {
                sweep(voice.left);
                sweep(voice.right);
            }
            in.out[f] = 0;
        }
        return;
    }

    auto interpolate = [&]() -> std::int32_t {
        const std::int16_t* h = samples + newest - 3;
        const auto& w = kSpu2InterpolationRows[(counter >> 4) & 0xFF];
        const std::int16_t older =
            static_cast<std::int16_t>((w[0] * h[0] >> 15) + (w[1] * h[1] >> 15) + (w[2] * h[2] >> 15));
        return clampRarely16(older + (w[3] * h[3] >> 15));
    };
    auto recordVolumes = [&](std::uint32_t f) {
        if (Sweeps) {
            volumes[0][f] = voice.left.current;
            volumes[1][f] = voice.right.current;
        }
    };

    for (std::uint32_t f = 0; f < in.frames;) {
        // A run of frames that need no care: the envelope only counts and the voice stays inside its block. Its
        // length is known ahead unless the pitch follows the previous voice.
        std::uint32_t run = 0;
        if (!Modulated && state != kVoiceOff) {
            const std::uint32_t next = envelopeCounter + 1;
            run = std::min(in.frames - f, next < countingTo ? countingTo - next : 0);
            // The pitch counter must stay below the samples left in the block (a division only when it would not).
            const std::uint32_t room = ((last - newest + 1) << 12) - counter;
            const auto pitch = static_cast<std::uint64_t>(in.pitch);
            if (run != 0 && pitch * run >= room) run = static_cast<std::uint32_t>((room - 1) / pitch);
        }
        for (const std::uint32_t end = f + run; f < end; ++f) {
            if (Sweeps) {
                sweep(voice.left);
                sweep(voice.right);
            }
            const std::int32_t raw = Noisy ? in.noise[f] : interpolate();
            counter += static_cast<std::uint32_t>(in.pitch);
            newest += counter >> 12;
            counter &= 0xFFF;
            in.out[f] = voice.envelope * raw >> 15;
            recordVolumes(f);
        }
        envelopeCounter += run;
        if (f == in.frames) break;

        // One frame with every check: an envelope step, a block boundary, a modulated pitch, a voice that is off.
        if (Sweeps) {
            sweep(voice.left);
            sweep(voice.right);
        }
        if (state == kVoiceOff) {
            in.out[f++] = 0;
            continue;
        }
        if (envelopeCounter + 1 < countingTo) {
            ++envelopeCounter;
        } else {
            voice.envelopeCounter = envelopeCounter;
            stepEnvelope(voice, in.adsr1, in.adsr2);
            state = voice.state;
            envelopeCounter = voice.envelopeCounter;
            countingTo = countingPeriod(voice, in.adsr1, in.adsr2);
        }
        const std::int32_t raw = Noisy ? in.noise[f] : interpolate();
        std::int32_t step = in.pitch;
        if (Modulated) step = std::min(step * (in.previous[f] + 0x8000) >> 15, 0x3FFF);
        counter += static_cast<std::uint32_t>(step);
        const std::uint32_t whole = counter >> 12;
        if (newest + whole <= last) {
            newest += whole;
            counter &= 0xFFF;
        } else {
            storeSamples();
            voice.pitchCounter = counter;
            voice.envelopeCounter = envelopeCounter;
            // A fetched block goes straight into the window, so the frames after it need not wait for its last
            // sample; the history slots before it take what came before the samples already taken from it.
            if (advanceSamples(core, v, samples + 4)) {
                const std::uint32_t taken = voice.nextSample;
                for (std::uint32_t i = 0; i + taken < 4; ++i) samples[taken + i] = voice.history[i];
                newest = taken + 3;
                last = 3 + 28;
            } else {
                loadSamples();
            }
            counter = voice.pitchCounter;
            state = voice.state;
        }
        in.out[f] = voice.envelope * raw >> 15;
        recordVolumes(f);
        ++f;
    }
    storeSamples();
    voice.pitchCounter = counter;
    voice.envelopeCounter = envelopeCounter;

    // Then the buses, apart: the loop above keeps fewer values at hand, this one has no branches.
    for (std::uint32_t f = 0; f < in.frames; ++f) {
        const std::int32_t o = in.out[f];
        const std::int32_t l = o * (Sweeps ? volumes[0][f] : leftVolume) >> 15;
        const std::int32_t r = o * (Sweeps ? volumes[1][f] : rightVolume) >> 15;
        in.dryLeft[f] += l;
        in.wetLeft[f] += l;
        in.dryRight[f] += r;
        in.wetRight[f] += r;
    }
}

void IopSpu2::Impl::runVoice(int core, int v, const Spu2VoiceMasks& masks, std::uint32_t frames,
                             const std::int16_t* noise, const std::int32_t* previous, std::int32_t* out,
                             Spu2Buses& buses) {
    const std::uint32_t bit = 1u << v;
    const Spu2Voice& voice = s.cores[core].voices[v];
    const bool sweeps = ((voice.left.reg | voice.right.reg) & 0x8000) != 0;
    if (voice.state == kVoiceOff && !sweeps) {
        std::fill(out, out + frames, 0);  // off and staying off, with volumes that stand still
        return;
    }
    const std::uint32_t base = 0x400u * core + 16u * v;
    // The voice adds to every bus its mask bits name, and to a bus nobody hears for the others: the same additions
    // in every frame, whatever the masks.
    auto bus = [&](std::uint32_t mask, std::array<std::int32_t, kBatchFrames>& named) {
        return (mask & bit) != 0 ? named.data() : buses.unheard.data();
    };
    const VoiceFrames in{frames,
                         reg(base + kAdsr1),
                         reg(base + kAdsr2),
                         reg(base + kPitch) & 0x3FFF,
                         noise,
                         previous,
                         out,
                         bus(masks.dryLeft, buses.dryLeft),
                         bus(masks.wetLeft, buses.wetLeft),
                         bus(masks.dryRight, buses.dryRight),
                         bus(masks.wetRight, buses.wetRight)};
    const bool noisy = (masks.noise & bit) != 0;
    const bool modulated = v > 0 && (masks.pitchModulated & bit) != 0;
    // Each combination of these settings gets a frame loop without the checks it does not need.
    switch ((noisy ? 4 : 0) | (modulated ? 2 : 0) | (sweeps ? 1 : 0)) {
    case 0: return playVoice<false, false, false>(core, v, in);
    case 1: return playVoice<false, false, true>(core, v, in);
    case 2: return playVoice<false, true, false>(core, v, in);
    case 3: return playVoice<false, true, true>(core, v, in);
    case 4: return playVoice<true, false, false>(core, v, in);
    case 5: return playVoice<true, false, true>(core, v, in);
    case 6: return playVoice<true, true, false>(core, v, in);
    default: return playVoice<true, true, true>(core, v, in);
    }
}

}  // namespace plx::iop::detail
