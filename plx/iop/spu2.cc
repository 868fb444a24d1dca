/*
 * Models the SPU2 register window for the IOP. write16 and read16 accept even offsets up to 0x7FE;
 * Impl writes store into the flat register array first, then apply effects on voice and master
 * volumes, key-on and key-off masks, ENDX, the data port, ATTR and ADMAS, while reads return live
 * values where the model keeps them. dmaTransfer moves data between a guest buffer and sound RAM
 * at the core's TSA, or in auto-DMA queues stereo pairs, and dmaCompletionCycles tells the caller
 * when to call completeDma. advance turns IOP cycles into whole frames run in batches, and saved
 * states are validated in a fresh Spu2State before replacing the running one.
 */
#include "plx/iop/spu2.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plx/iop/spu2_impl.h"
#include "plx/state_archive.h"

namespace plx::iop::detail {

using namespace spu2reg;

namespace {

// Tracing is on when PLX_SPU2_TRACE is set to anything but empty or "0"; it is read once, in the
// constructor.
bool traceRequested() {
    const char* value = std::getenv("PLX_SPU2_TRACE");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

// Splits a window offset below 0x760 into its core and the offset inside that core's block.
void splitCore(std::uint32_t offset, int& core, std::uint32_t& local) {
    // Example: 0x41A gives core 1, local 0x1A.
    core = offset >= 0x400 ? 1 : 0;
    local = offset - 0x400u * core;
}

// KON and KOFF span two registers: the one at base gives the low 16 voice bits as written, the one
// at base + 2 is shifted to bit 16 and up and cut to kVoiceMask.
std::uint32_t maskHalf(std::uint32_t local, std::uint32_t base, std::uint16_t value) {
    return local == base ? value : (static_cast<std::uint32_t>(value) << 16) & kVoiceMask;
}

}  // namespace

// Zeroes the padding after envelope, blockFlags and loopWritten so those bytes of the voice hold
// no leftover data.
void clearStatePadding(Spu2Voice& voice) {
    auto* bytes = reinterpret_cast<unsigned char*>(&voice);
    std::memset(bytes + offsetof(Spu2Voice, envelope) + 2, 0, 2);
    std::memset(bytes + offsetof(Spu2Voice, blockFlags) + 1, 0, 3);
    std::memset(bytes + offsetof(Spu2Voice, loopWritten) + 1, 0, 3);
}

// updateIrqArmed runs after the registers are cleared, so it sees ATTR at zero; output keeps
// capacity for one PCM block.
void IopSpu2::Impl::reset() {
    s.soundRam.assign(kSoundRamWords, 0);
    s.registers.fill(0);
    for (Spu2Core& core : s.cores) core = Spu2Core{};
    s.cycleRemainder = 0;
    s.frame = 0;
    updateIrqArmed();
    reverbLayouts[0].reset();
    reverbLayouts[1].reset();
    output.clear();
    output.reserve(kPcmBlock);
    stats = Statistics{};
    dataPortWrites[0] = dataPortWrites[1] = 0;
    tracedWrites = 0;
}

// Stores a masked sound-RAM address across two registers, high part at offset and low 16 bits at
// offset + 2; e.g. 0x12345, if within kSoundRamMask, becomes 0x0001 and 0x2345.
void IopSpu2::Impl::setCoreAddress(int core, std::uint32_t offset, std::uint32_t address) {
    address &= kSoundRamMask;
    reg(0x400u * core + offset) = static_cast<std::uint16_t>(address >> 16);
    reg(0x400u * core + offset + 2) = static_cast<std::uint16_t>(address);
}

void IopSpu2::Impl::dropReverbLayout(std::uint32_t offset) {
    // ATTR (whether the reverb writes), ESA to EEA, and the coefficients in the volume block.
    if (offset >= kCoreVolumes) {
        if (offset < kCoreVolumes + 2 * kCoreVolumesStride)
            reverbLayouts[(offset - kCoreVolumes) / kCoreVolumesStride].reset();
        return;
    }
    const std::uint32_t local = offset & 0x3FF;
    // Other offsets are reduced to their 0x400 block to find ATTR and ESA through EEA of either
    // core.
    if (local == kAttr || (local >= kEsa && local <= kEea)) reverbLayouts[offset >= 0x400 ? 1 : 0].reset();
}

// A core interrupts when ATTR bit 0x40 is set and IRQA equals address. Its bit in the IRQ info
// register (4 for core 0, 8 for core 1) latches, so the callback fires once until the bit is
// cleared, as writeAttr does when 0x40 goes off.
void IopSpu2::Impl::raiseIrqs(std::uint32_t address) {
    for (int core = 0; core < 2; ++core) {
        if ((coreReg(core, kAttr) & 0x40) == 0 || coreAddress(core, kIrqa) != address) continue;
        std::uint16_t& info = reg(kIrqInfo);
        const std::uint16_t bit = static_cast<std::uint16_t>(4u << core);
        if ((info & bit) != 0) continue;
        info |= bit;
        ++stats.interrupts;
        if (trace)
            std::fprintf(stderr, "[SPU2] irq core=%u word=%05X frame=%llu\n", static_cast<unsigned>(core), address,
                         static_cast<unsigned long long>(s.frame));
        if (irqCallback) irqCallback();
    }
}

// Runs after writeRegister has stored value, with the previous ATTR in old; updateIrqArmed comes
// first because bit 0x40 may have changed.
void IopSpu2::Impl::writeAttr(int core, std::uint16_t old, std::uint16_t value) {
    Spu2Core& c = s.cores[core];
    updateIrqArmed();
    if ((value & 0x40) == 0) reg(kIrqInfo) &= static_cast<std::uint16_t>(~(4u << core));
    // While no DMA runs, STATX bit 0x80 follows the 0x30 field of ATTR: cleared when it is written
    // as zero, set when it turns nonzero from zero.
    if (!c.dmaActive) {
        std::uint16_t& statx = reg(0x400u * core + kStatx);
        if ((value & 0x30) == 0)
            statx &= static_cast<std::uint16_t>(~0x80u);
        else if ((old & 0x30) == 0)
            statx |= 0x80;
    }
    // Clearing bit 0x8000 silences the core: every voice off with zero envelope, no pending key
    // events and no queued auto-DMA samples.
    if ((value & 0x8000) == 0) {
        for (Spu2Voice& voice : c.voices) {
            voice.state = kVoiceOff;
            voice.envelope = 0;
        }
        c.keyOnPending = 0;
        c.keyOffPending = 0;
        c.autoDmaQueue.clear();
    }
}

void IopSpu2::Impl::writeRegister(std::uint32_t offset, std::uint16_t value) {
    // The old value is kept for edge tests on ADMAS and ATTR; the new one is stored before any
    // handler runs, so handlers read it through reg.
    const std::uint16_t old = reg(offset);
    reg(offset) = value;
    dropReverbLayout(offset);
    if (offset >= kCoreVolumes && offset < kCoreVolumes + 2 * kCoreVolumesStride) {
        const int core = (offset - kCoreVolumes) / kCoreVolumesStride;
        const std::uint32_t index = (offset - kCoreVolumes - kCoreVolumesStride * core) / 2;
        // A master volume with bit 15 clear takes effect at once as twice the value, e.g. 0x3FFF
        // gives 0x7FFE; the counter restarts either way.
        if (index == kMvoll || index == kMvolr) {
            Spu2Volume& volume = index == kMvoll ? s.cores[core].masterLeft : s.cores[core].masterRight;
            volume.reg = value;
            volume.counter = 0;
            if ((value & 0x8000) == 0) volume.current = static_cast<std::int16_t>(value * 2);
        }
    }
    if (trace) {
        const std::uint32_t local = offset & 0x3FF;
        const bool important = offset < 0x760 &&
            (local == kAttr || local == kAdmas || local == kKon || local == kKon + 2 || local == kKoff ||
             local == kKoff + 2);
        // The first 256 writes are traced; after that only ATTR, ADMAS, KON and KOFF of either
        // core.
        if (tracedWrites < 256 || important)
            std::fprintf(stderr, "[SPU2] reg offset=%03X value=%04X frame=%llu\n", offset, value,
                         static_cast<unsigned long long>(s.frame));
        if (tracedWrites < 256) ++tracedWrites;
    }
    // Offsets from 0x760 up have no per-core effects beyond the volume handling above.
    if (offset >= 0x760) return;

    int core = 0;
    std::uint32_t local = 0;
    splitCore(offset, core, local);
    Spu2Core& c = s.cores[core];
    if (local < 0x180) {
        // Each voice has 16 bytes of registers from local 0; e.g. local 0x34 is voice 3, field 4.
        Spu2Voice& voice = c.voices[local >> 4];
        switch (local & 0xF) {
        case kVoll:
        case kVolr: {
            Spu2Volume& volume = (local & 0xF) == kVoll ? voice.left : voice.right;
            volume.reg = value;
            volume.counter = 0;
            if ((value & 0x8000) == 0) volume.current = static_cast<std::int16_t>(value * 2);
            break;
        }
        // ENVX keeps 15 bits, so the envelope stays non-negative as validate requires.
        case kEnvx: voice.envelope = static_cast<std::int16_t>(value & 0x7FFF); break;
        case kVolxl: voice.left.current = static_cast<std::int16_t>(value); break;
        case kVolxr: voice.right.current = static_cast<std::int16_t>(value); break;
        default: break;
        }
        return;
    }
    if (local >= kVoiceAddresses && local < kVoiceAddresses + 12 * kVoices) {
        // Address registers take 12 bytes per voice; a write to either LSAX half marks that
        // voice's loop address as set.
        const std::uint32_t field = (local - kVoiceAddresses) % 12;
        if (field == kLsax || field == kLsax + 2) c.voices[(local - kVoiceAddresses) / 12].loopWritten = true;
        return;
    }
    switch (local) {
    case kKon:
    case kKon + 2:
        c.keyOnPending |= maskHalf(local, kKon, value) & kVoiceMask;
        // Key-on wins: voices keyed on drop any pending key-off, and a later key-off skips voices
        // already pending key-on.
        c.keyOffPending &= ~c.keyOnPending;
        break;
    case kKoff:
    case kKoff + 2: c.keyOffPending |= maskHalf(local, kKoff, value) & ~c.keyOnPending & kVoiceMask; break;
    // Any write clears that half of ENDX, whatever the value.
    case kEndx: c.endx &= ~0xFFFFu; break;
    case kEndx + 2: c.endx &= 0xFFFFu; break;
    case kAdmas:
        // Only turning this core's ADMAS bit (1 << core) from set to clear cancels its DMA.
        if ((old & (1u << core)) != 0 && (value & (1u << core)) == 0) cancelDma(core);
        break;
    case kData: {
        // The data port writes one halfword at TSA and steps TSA by one; readRegister reads and
        // steps the same way, so a data-port read is not free of effects.
        const std::uint32_t tsa = coreAddress(core, kTsa);
        writeRam(tsa, value);
        setCoreAddress(core, kTsa, tsa + 1);
        ++dataPortWrites[core];
        break;
    }
    case kAttr: writeAttr(core, old, value); break;
    case kEsa:
    case kEsa + 2:
    case kEea: c.reverbPosition = 0; break;
    default: break;
    }
}

std::uint16_t IopSpu2::Impl::readRegister(std::uint32_t offset) {
    if (offset >= kCoreVolumes && offset < kCoreVolumes + 2 * kCoreVolumesStride) {
        const int core = (offset - kCoreVolumes) / kCoreVolumesStride;
        const std::uint32_t index = (offset - kCoreVolumes - kCoreVolumesStride * core) / 2;
        if (index == kMvolxl) return static_cast<std::uint16_t>(s.cores[core].masterLeft.current);
        if (index == kMvolxr) return static_cast<std::uint16_t>(s.cores[core].masterRight.current);
        return reg(offset);
    }
    if (offset >= 0x760) return reg(offset);
    int core = 0;
    std::uint32_t local = 0;
    splitCore(offset, core, local);
    Spu2Core& c = s.cores[core];
    if (local < 0x180) {
        const Spu2Voice& voice = c.voices[local >> 4];
        switch (local & 0xF) {
        case kEnvx: return static_cast<std::uint16_t>(voice.envelope);
        case kVolxl: return static_cast<std::uint16_t>(voice.left.current);
        case kVolxr: return static_cast<std::uint16_t>(voice.right.current);
        default: return reg(offset);
        }
    }
    switch (local) {
    case kEndx: return static_cast<std::uint16_t>(c.endx);
    case kEndx + 2: return static_cast<std::uint16_t>(c.endx >> 16);
    case kData: {
        const std::uint32_t tsa = coreAddress(core, kTsa);
        const std::uint16_t value = readRam(tsa);
        setCoreAddress(core, kTsa, tsa + 1);
        return value;
    }
    default: return reg(offset);
    }
}

void IopSpu2::Impl::dmaTransfer(std::uint32_t core, bool toSpu, std::uint8_t* data, std::uint32_t words) {
    // An invalid core or a null buffer is ignored without touching state.
    if (core > 1 || data == nullptr) return;
    Spu2Core& c = s.cores[core];
    c.dmaActive = true;
    // Auto-DMA applies only to writes toward the SPU while this core's ADMAS bit is set; STATX
    // gains 0x400 and loses 0x80 until completeDma or cancelDma.
    c.autoDma = toSpu && (coreReg(core, kAdmas) & (1u << core)) != 0;
    std::uint16_t& statx = reg(0x400u * core + kStatx);
    statx = static_cast<std::uint16_t>((statx | 0x400) & ~0x80);
    const std::uint64_t halfwords = static_cast<std::uint64_t>(words) * 2;
    auto half = [data](std::uint64_t i) {
        std::uint16_t v;
        std::memcpy(&v, data + 2 * i, 2);
        return static_cast<std::int16_t>(v);
    };
    if (c.autoDma) {
        // Streaming input arrives in 1 KiB blocks: 256 left samples, then their 256 right partners.
        for (std::uint64_t block = 0; block < halfwords; block += 512) {
            // A short final block pairs what it has: with 600 halfwords the second block holds 88,
            // giving 88 pairs whose right samples are all 0.
            const std::uint64_t inBlock = std::min<std::uint64_t>(512, halfwords - block);
            const std::uint64_t pairs = std::min<std::uint64_t>(256, inBlock);
            for (std::uint64_t i = 0; i < pairs; ++i) {
                const std::int16_t right = 256 + i < inBlock ? half(block + 256 + i) : 0;
                c.autoDmaQueue.push_back({half(block + i), right});
            }
        }
    } else {
        std::uint32_t tsa = coreAddress(core, kTsa);
        for (std::uint64_t i = 0; i < halfwords; ++i) {
            // Plain transfers walk sound RAM from TSA one halfword per address, wrapping through
            // kSoundRamMask, and leave TSA just past the last one.
            const std::uint32_t address = (tsa + static_cast<std::uint32_t>(i)) & kSoundRamMask;
            if (toSpu) {
                writeRam(address, static_cast<std::uint16_t>(half(i)));
            } else {
                const std::uint16_t v = readRam(address);
                std::memcpy(data + 2 * i, &v, 2);
            }
        }
        setCoreAddress(core, kTsa, tsa + static_cast<std::uint32_t>(halfwords));
    }
    ++(toSpu ? stats.dmaToSpu : stats.dmaFromSpu);
    // words counts 32-bit units, hence 4 bytes or 2 halfwords each.
    stats.dmaBytes += static_cast<std::uint64_t>(words) * 4;
    if (trace)
        std::fprintf(stderr, "[SPU2] dma core=%u direction=%s words=%u tsa=%05X auto=%u queued=%zu\n", core,
                     toSpu ? "write" : "read", words, coreAddress(static_cast<int>(core), kTsa), c.autoDma ? 1u : 0u,
                     c.autoDmaQueue.size());
}

void IopSpu2::Impl::cancelDma(std::uint32_t core) {
    if (core > 1) return;
    Spu2Core& c = s.cores[core];
    const std::size_t discarded = c.autoDmaQueue.size();
    c.autoDmaQueue.clear();
    c.dmaActive = false;
    c.autoDma = false;
    // Drops both STATX bits that dmaTransfer and completeDma manage, 0x400 and 0x80.
    reg(0x400u * core + kStatx) &= static_cast<std::uint16_t>(~0x480u);
    if (trace)
        std::fprintf(stderr, "[SPU2] dma-cancel core=%u discardedFrames=%zu frame=%llu\n", core, discarded,
                     static_cast<unsigned long long>(s.frame));
}

// The same sequence both reads and writes, so fields must stay in this order; the size entry
// before each core's voices records the raw voice block size for the archive to guard.
void Spu2State::serialize(StateArchive& archive) {
    archive.tag("SPU2");
    archive.vector(soundRam);
    archive.value(registers);
    for (Spu2Core& core : cores) {
        archive.size(sizeof(Spu2Voice) * kVoices);
        archive.items(core.voices.data(), core.voices.size());
        archive.value(core.masterLeft);
        archive.value(core.masterRight);
        archive.value(core.keyOnPending);
        archive.value(core.keyOffPending);
        archive.value(core.endx);
        archive.value(core.noiseState);
        archive.value(core.noiseCounter);
        archive.value(core.dmaActive);
        archive.value(core.autoDma);
        archive.deque(core.autoDmaQueue);
        archive.value(core.inputPosition);
        archive.value(core.reverbPosition);
        archive.value(core.reverbOut);
        archive.value(core.reverbAccumulator);
    }
    archive.value(cycleRemainder);
    // States saved before the frame counter was kept end here; they leave the counter as it was.
    if (archive.optionalTag("SPFR")) archive.value(frame);
}

void Spu2State::validate() const {
    // The archive only guards sizes; these values index tables or bound loops, so a damaged or foreign
    // state that holds them out of range is refused rather than run.
    auto refuse = [] { throw StateError("state file holds an impossible sound processor value"); };
    // cycleRemainder must stay below one frame, as advance always leaves it.
    if (soundRam.size() != kSoundRamWords || cycleRemainder >= IopSpu2::kCyclesPerFrame) refuse();
    for (const Spu2Core& core : cores) {
        for (const Spu2Voice& voice : core.voices) {
            if (voice.state < kVoiceOff || voice.state > kVoiceRelease || voice.envelope < 0 || voice.nextSample > 28 ||
                voice.pitchCounter >= 0x1000)
                refuse();
        }
    }
}

// Tracing is fixed before reset, so the model starts fully reset with the flag already known.
IopSpu2::IopSpu2() : impl(std::make_unique<Impl>()) {
    impl->trace = traceRequested();
    impl->reset();
}

IopSpu2::~IopSpu2() = default;

void IopSpu2::reset() { impl->reset(); }

std::uint16_t IopSpu2::read16(std::uint32_t offset) {
    // Only even offsets inside the 0x800-byte window reach the model; others read 0 and drop
    // writes.
    if (offset > 0x7FE || (offset & 1) != 0) return 0;
    return impl->readRegister(offset);
}

void IopSpu2::write16(std::uint32_t offset, std::uint16_t value) {
    if (offset > 0x7FE || (offset & 1) != 0) return;
    impl->writeRegister(offset, value);
}

void IopSpu2::dmaTransfer(std::uint32_t core, bool toSpu, std::uint8_t* data, std::uint32_t words) {
    impl->dmaTransfer(core, toSpu, data, words);
}

// Plain transfers finish after 64 cycles for up to 32 words, else after 2 cycles per word (1000
// words take 2000). Auto-DMA waits kCyclesPerFrame per queued pair above 256, so 1024 queued pairs
// wait 768 frames' worth; never less than 64.
std::uint64_t IopSpu2::dmaCompletionCycles(std::uint32_t core, std::uint32_t words) const {
    if (core > 1) return 64;
    const Spu2Core& c = impl->s.cores[core];
    if (!c.autoDma) return words <= 32 ? 64 : static_cast<std::uint64_t>(words) * 2;
    const std::size_t queued = c.autoDmaQueue.size();
    // The transfer counts as complete once the queue has drained to one block's worth.
    const std::uint64_t cycles = queued > 256 ? (queued - 256) * std::uint64_t{kCyclesPerFrame} : 0;
    return cycles == 0 ? 64 : cycles;
}

void IopSpu2::completeDma(std::uint32_t core) {
    if (core > 1) return;
    Spu2Core& c = impl->s.cores[core];
    // Only an active transfer completes; STATX 0x80 returns when the 0x30 field of ATTR is set or
    // the transfer was auto-DMA.
    if (!c.dmaActive) return;
    c.dmaActive = false;
    std::uint16_t& statx = impl->reg(0x400u * core + spu2reg::kStatx);
    statx &= static_cast<std::uint16_t>(~0x400u);
    if ((impl->coreReg(static_cast<int>(core), spu2reg::kAttr) & 0x30) != 0 || c.autoDma) statx |= 0x80;
}

void IopSpu2::cancelDma(std::uint32_t core) { impl->cancelDma(core); }

void IopSpu2::advance(std::uint64_t cycles) {
    // Cycles carry over in cycleRemainder: (remainder + cycles) / kCyclesPerFrame whole frames run
    // in batches sized by batchFrames, and the rest stays below one frame.
    const std::uint64_t remainder = impl->s.cycleRemainder + cycles;
    for (std::uint64_t frames = remainder / kCyclesPerFrame; frames != 0;) {
        const std::uint32_t batch = impl->batchFrames(frames);
        impl->runFrames(batch);
        frames -= batch;
    }
    impl->s.cycleRemainder = remainder % kCyclesPerFrame;
}

std::int64_t IopSpu2::cyclesUntilIrqCheck() const {
    // -1 means neither core has ATTR bit 0x40 set, so no interrupt can be raised; otherwise the
    // wait is the cycles left to the next frame boundary.
    const bool armed = ((impl->coreReg(0, spu2reg::kAttr) | impl->coreReg(1, spu2reg::kAttr)) & 0x40) != 0;
    return armed ? static_cast<std::int64_t>(kCyclesPerFrame - impl->s.cycleRemainder) : -1;
}

void IopSpu2::flushPcm() { impl->deliverPcm(); }

void IopSpu2::setPcmCallback(PcmCallback callback) { impl->pcmCallback = std::move(callback); }
void IopSpu2::setIrqCallback(IrqCallback callback) { impl->irqCallback = std::move(callback); }
void IopSpu2::setKeyOnCallback(KeyOnPredicate predicate, KeyOnCallback callback) {
    impl->keyOnPredicate = std::move(predicate);
    impl->keyOnCallback = std::move(callback);
}

IopSpu2::Statistics IopSpu2::statistics() const { return impl->stats; }

void IopSpu2::serializeState(StateArchive& archive) {
    if (archive.writing()) {
        impl->s.serialize(archive);
        return;
    }
    // Restore into a fresh state first, so a refused state leaves the running model untouched.
    auto restored = std::make_unique<Spu2State>();
    // Carrying the current frame over lets a state without the SPFR section keep the running
    // counter.
    restored->frame = impl->s.frame;
    restored->serialize(archive);
    // validate throws before the move, so impl->s is left as it was.
    restored->validate();
    impl->s = std::move(*restored);
    // Data derived from the state is rebuilt: the IRQ armed flag, both reverb layout caches and
    // any PCM not yet delivered.
    impl->updateIrqArmed();
    impl->reverbLayouts[0].reset();
    impl->reverbLayouts[1].reset();
    impl->output.clear();
}

}  // namespace plx::iop::detail
