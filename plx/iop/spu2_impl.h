#pragma once

// The SPU2 model's private state and the routines that share it. Only plx/iop/spu2*.cc include this.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "plx/iop/spu2.h"

namespace plx::iop::detail {

namespace spu2reg {
// Offsets within a core's register block (core c starts at 0x400 * c).
constexpr std::uint32_t kVoll = 0x0, kVolr = 0x2, kPitch = 0x4, kAdsr1 = 0x6, kAdsr2 = 0x8, kEnvx = 0xA, kVolxl = 0xC,
                        kVolxr = 0xE;
constexpr std::uint32_t kPmon = 0x180, kNon = 0x184, kVmixl = 0x188, kVmixel = 0x18C, kVmixr = 0x190, kVmixer = 0x194,
                        kMmix = 0x198, kAttr = 0x19A, kIrqa = 0x19C, kKon = 0x1A0, kKoff = 0x1A4, kTsa = 0x1A8,
                        kData = 0x1AC, kAdmas = 0x1B0;
constexpr std::uint32_t kVoiceAddresses = 0x1C0;  // + 12 * voice: SSA, LSAX, NAX pairs
constexpr std::uint32_t kSsa = 0, kLsax = 4, kNax = 8;
constexpr std::uint32_t kEsa = 0x2E0, kFbSrcA = 0x2E4, kFbSrcB = 0x2E8, kIirDestA0 = 0x2EC, kIirDestA1 = 0x2F0,
                        kAccSrcA0 = 0x2F4, kAccSrcA1 = 0x2F8, kAccSrcB0 = 0x2FC, kAccSrcB1 = 0x300, kIirSrcA0 = 0x304,
                        kIirSrcA1 = 0x308, kIirDestB0 = 0x30C, kIirDestB1 = 0x310, kAccSrcC0 = 0x314, kAccSrcC1 = 0x318,
                        kAccSrcD0 = 0x31C, kAccSrcD1 = 0x320, kIirSrcB1 = 0x324, kIirSrcB0 = 0x328, kMixDestA0 = 0x32C,
                        kMixDestA1 = 0x330, kMixDestB0 = 0x334, kMixDestB1 = 0x338, kEea = 0x33C, kEndx = 0x340,
                        kStatx = 0x344;
// Window offsets of the per-core volume and reverb coefficient block (0x760 + 0x28 * core) ...
constexpr std::uint32_t kCoreVolumes = 0x760, kCoreVolumesStride = 0x28;
// ... and the index of each register inside it.
enum CoreVolume : std::uint32_t {
    kMvoll,
    kMvolr,
    kEvoll,
    kEvolr,
    kAvoll,
    kAvolr,
    kBvoll,
    kBvolr,
    kMvolxl,
    kMvolxr,
    kIirAlpha,
    kAccCoefA,
    kAccCoefB,
    kAccCoefC,
    kAccCoefD,
    kIirCoef,
    kFbAlpha,
    kFbX,
    kInCoefL,
    kInCoefR,
    kCoreVolumeCount
};
constexpr std::uint32_t kIrqInfo = 0x7C2;
}  // namespace spu2reg

constexpr std::uint32_t kSoundRamWords = 0x100000;
constexpr std::uint32_t kSoundRamMask = 0xFFFFF;
constexpr int kVoices = 24;
constexpr std::uint32_t kVoiceMask = 0xFFFFFF;

struct Spu2Volume {
    std::uint16_t reg = 0;
    std::int16_t current = 0;
    std::uint32_t counter = 0;
};
static_assert(sizeof(Spu2Volume) == 8);

enum Spu2VoiceState : std::int32_t { kVoiceOff, kVoiceAttack, kVoiceDecay, kVoiceSustain, kVoiceRelease };

// Saved as a raw 120-byte record; its layout is part of the state format.
struct Spu2Voice {
    Spu2Volume left;
    Spu2Volume right;
    std::int32_t state = kVoiceOff;
    std::int16_t envelope = 0;
    // 2 bytes padding
    std::uint32_t envelopeCounter = 0;
    std::uint32_t blockAddress = 0;
    std::uint32_t pitchCounter = 0;
    std::int16_t decoded[28] = {};
    std::int16_t history[4] = {};  // oldest first
    std::uint32_t nextSample = 28;
    std::uint8_t blockFlags = 0;
    // 3 bytes padding
    std::int32_t s1 = 0;
    std::int32_t s2 = 0;
    bool loopWritten = false;
    // 3 bytes padding
};
static_assert(sizeof(Spu2Voice) == 120);
static_assert(offsetof(Spu2Voice, envelopeCounter) == 24 && offsetof(Spu2Voice, s1) == 108);

// Zeroes the three padding gaps, so a saved voice never depends on stale bytes.
void clearStatePadding(Spu2Voice& voice);

using Spu2StereoPair = std::array<std::int16_t, 2>;

struct Spu2Core {
    std::array<Spu2Voice, kVoices> voices{};
    Spu2Volume masterLeft;
    Spu2Volume masterRight;
    std::uint32_t keyOnPending = 0;
    std::uint32_t keyOffPending = 0;
    std::uint32_t endx = kVoiceMask;
    std::uint32_t noiseState = 1;
    std::int32_t noiseCounter = 0;
    bool dmaActive = false;
    bool autoDma = false;
    std::deque<Spu2StereoPair> autoDmaQueue;
    std::uint32_t inputPosition = 0;
    std::uint32_t reverbPosition = 0;
    std::array<std::int16_t, 2> reverbOut{};
    std::array<std::int32_t, 2> reverbAccumulator{};
};

// Frames run together, voice by voice (spu2_batch.cc): at most one PCM block's worth.
constexpr std::uint32_t kBatchFrames = IopSpu2::kPcmBlock / 2;

// One core's voice masks, as its registers hold them for a batch.
struct Spu2VoiceMasks {
    std::uint32_t pitchModulated, noise, dryLeft, wetLeft, dryRight, wetRight;
};

// One core's four buses for each frame of a batch, summed voice by voice and not yet clamped.
struct Spu2Buses {
    std::array<std::int32_t, kBatchFrames> dryLeft, dryRight, wetLeft, wetRight;
    std::array<std::int32_t, kBatchFrames> unheard;  // where a voice's output goes for a bus its masks leave out
};

// One core's reverb as its registers set it up for a batch: the work area with every offset the reverb uses
// reduced into it once, so that an address costs an addition and a compare, and the coefficients.
struct Spu2ReverbArea {
    std::uint32_t start = 0;  // ESA
    std::uint32_t size = 0;   // 0: the end lies below the start, and every address is the start
    enum Offset : std::uint32_t {
        kIirDestA0,
        kIirDestA1,
        kIirDestB0,
        kIirDestB1,
        kIirDestA0Before,  // the "- 1" variants
        kIirDestA1Before,
        kIirDestB0Before,
        kIirDestB1Before,
        kIirSrcA0,
        kIirSrcA1,
        kIirSrcB0,
        kIirSrcB1,
        kAccSrcA0,
        kAccSrcB0,
        kAccSrcC0,
        kAccSrcD0,
        kAccSrcA1,
        kAccSrcB1,
        kAccSrcC1,
        kAccSrcD1,
        kMixDestA0,
        kMixDestA1,
        kMixDestB0,
        kMixDestB1,
        kMixDestA0Back,  // MIX_DEST - FB_SRC
        kMixDestA1Back,
        kMixDestB0Back,
        kMixDestB1Back,
        kOffsetCount
    };
    std::array<std::uint32_t, kOffsetCount> offsets{};  // reduced into the area
    std::uint32_t position = 0;                         // the buffer position, reduced into the area
    // The registers the steps read, fixed for the batch as well.
    bool writes = false;
    std::int32_t inLeft = 0, inRight = 0, iirAlpha = 0, iirCoef = 0, fbAlpha = 0, fbX = 0;
    std::array<std::int32_t, 4> accCoef{};

    std::uint32_t address(Offset offset) const {
        if (size == 0) return start;
        const std::uint32_t r = position + offsets[offset];
        return start + (r >= size ? r - size : r);
    }
};

// Everything a saved state holds.
struct Spu2State {
    std::vector<std::uint16_t> soundRam;  // kSoundRamWords once reset or restored
    std::array<std::uint16_t, 1024> registers{};
    std::array<Spu2Core, 2> cores{};
    std::uint64_t cycleRemainder = 0;
    // Frames produced since reset. Reverb runs on odd frames and the output areas are written at the frame's
    // position in them, so a restored model needs it to go on in step.
    std::uint64_t frame = 0;

    void serialize(StateArchive& archive);
    // Throws StateError when a restored value would break the model's invariants.
    void validate() const;
};

struct IopSpu2::Impl {
    Spu2State s;
    std::vector<std::int16_t> output;
    PcmCallback pcmCallback;
    IrqCallback irqCallback;
    KeyOnPredicate keyOnPredicate;
    KeyOnCallback keyOnCallback;
    Statistics stats;
    std::uint64_t dataPortWrites[2] = {0, 0};
    bool trace = false;
    std::uint32_t tracedWrites = 0;

    void reset();

    // Register file access by window offset.
    std::uint16_t& reg(std::uint32_t offset) { return s.registers[(offset >> 1) & 0x3FF]; }
    std::uint16_t coreReg(int core, std::uint32_t offset) const {
        return s.registers[((0x400u * core + offset) >> 1) & 0x3FF];
    }
    std::int32_t coreVolume(int core, std::uint32_t index) const {
        return static_cast<std::int16_t>(
            s.registers[(spu2reg::kCoreVolumes + spu2reg::kCoreVolumesStride * core + 2 * index) >> 1]);
    }
    // 20-bit sound-RAM address of a register pair (high register at offset, low at offset + 2).
    std::uint32_t coreAddress(int core, std::uint32_t offset) const {
        return ((coreReg(core, offset) & 0xFu) << 16 | coreReg(core, offset + 2)) & kSoundRamMask;
    }
    void setCoreAddress(int core, std::uint32_t offset, std::uint32_t address);
    std::uint32_t coreMask(int core, std::uint32_t offset) const {
        return (coreReg(core, offset) | static_cast<std::uint32_t>(coreReg(core, offset + 2) & 0xFF) << 16);
    }

    // Every guest-visible sound-RAM access passes its word address here first.
    void checkIrq(std::uint32_t address) {
        if (irqArmed) raiseIrqs(address);
    }
    // Whether either core's ATTR has its interrupt bit set: asked on every sound-RAM access, so kept at hand and
    // brought up to date whenever ATTR may change (a write, a reset, a restore).
    bool irqArmed = false;
    void updateIrqArmed() { irqArmed = ((coreReg(0, spu2reg::kAttr) | coreReg(1, spu2reg::kAttr)) & 0x40) != 0; }
    void raiseIrqs(std::uint32_t address);
    std::uint16_t readRam(std::uint32_t address) {
        address &= kSoundRamMask;
        checkIrq(address);
        return s.soundRam[address];
    }
    void writeRam(std::uint32_t address, std::uint16_t value) {
        address &= kSoundRamMask;
        checkIrq(address);
        s.soundRam[address] = value;
    }

    void writeRegister(std::uint32_t offset, std::uint16_t value);
    void dropReverbLayout(std::uint32_t offset);
    std::uint16_t readRegister(std::uint32_t offset);
    void writeAttr(int core, std::uint16_t old, std::uint16_t value);

    // Voices (spu2_voice.cc).
    // Decodes the voice's next block; with a window, its samples go there too.
    void decodeBlock(int core, int v, std::int16_t* window = nullptr);
    void keys(int core);
    void reportKeyOn(int core, int voice);
    // Moves the voice on sample by sample while its pitch counter holds whole samples: fetches blocks and follows
    // loop ends.
    // True when it fetched a block, whose samples then also went to the window.
    bool advanceSamples(int core, int v, std::int16_t* window);
    // What one voice's frame loop takes and gives for a batch.
    struct VoiceFrames {
        std::uint32_t frames;
        std::uint16_t adsr1, adsr2;
        std::int32_t pitch;
        const std::int16_t* noise;                              // the core's noise value per frame
        const std::int32_t* previous;                           // the outputs of the voice before (pitch modulation)
        std::int32_t* out;                                      // the voice's output
        std::int32_t *dryLeft, *wetLeft, *dryRight, *wetRight;  // the buses it adds to
    };
    template <bool Noisy, bool Modulated, bool Sweeps>
    void playVoice(int core, int v, const VoiceFrames& frames);
    // Plays voice v for the batch's frames: its outputs go to out, and to the buses its mask bits name.
    // previous holds the outputs of voice v - 1 (pitch modulation), noise the core's noise value per frame.
    void runVoice(int core, int v, const Spu2VoiceMasks& masks, std::uint32_t frames, const std::int16_t* noise,
                  const std::int32_t* previous, std::int32_t* out, Spu2Buses& buses);

    // Batches (spu2_batch.cc).
    std::uint32_t batchFrames(std::uint64_t framesLeft);
    // Frames still to run one by one before the next planning.
    std::uint32_t unplannedFrames = 0;
    static constexpr std::uint32_t kUnplannedFrames = 16;

    // Mixing and reverb (spu2_mix.cc).
    void runFrames(std::uint32_t frames);
    // One core's output for each frame of the batch (left in the low, right in the high 16 bits); core 1 takes
    // core 0's outputs as input.
    void mixCore(int core, std::uint32_t frames, const std::uint32_t* input, std::uint32_t* output);
    void stepNoise(int core);
    // The core's reverb at its current buffer position. The layout (offsets reduced into the area, coefficients)
    // is kept from one batch to the next until one of its registers is written.
    Spu2ReverbArea reverbArea(int core);
    std::optional<Spu2ReverbArea> reverbLayouts[2];
    Spu2ReverbArea reverbLayout(int core) const;
    // One frame of the core's reverb: odd frames run it on the input of both frames, even ones only collect.
    // The area is worked out on the batch's first odd frame.
    void reverb(int core, bool oddFrame, std::optional<Spu2ReverbArea>& area, std::int32_t inLeft,
                std::int32_t inRight);
    // The step of an odd frame, with interrupt checks on its sound-RAM accesses or (none being armed) without.
    template <bool CheckIrq>
    void reverbStep(Spu2Core& c, Spu2ReverbArea& area, std::int32_t left, std::int32_t right);

    void dmaTransfer(std::uint32_t core, bool toSpu, std::uint8_t* data, std::uint32_t words);
    void cancelDma(std::uint32_t core);
    void deliverPcm();
    void traceSummary();
};

// Volume sweep and envelope, once per frame.
void stepSpu2Volume(Spu2Volume& volume);
void stepSpu2Envelope(Spu2Voice& voice, std::uint16_t adsr1, std::uint16_t adsr2);

inline std::int32_t clamp16(std::int32_t v) { return std::clamp(v, -0x8000, 0x7FFF); }
// The same for values that seldom leave the range (decoded and interpolated samples): there a branch that is
// nearly always not taken costs less than a chain of conditional moves; sums of many voices clip too often for it.
inline std::int32_t clampRarely16(std::int32_t v) {
    if (static_cast<std::uint32_t>(v + 0x8000) > 0xFFFF) return v < 0 ? -0x8000 : 0x7FFF;
    return v;
}

}  // namespace plx::iop::detail
