#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace plx {
class StateArchive;
}

namespace plx::iop {

// One voice key-on as the game played it: the voice's registers, where its output goes, and the
// ADPCM data from its start address up to its first loop end.
struct Spu2KeyOn {
    std::uint32_t core = 0;
    std::uint32_t voice = 0;
    std::uint16_t voll = 0;
    std::uint16_t volr = 0;
    std::uint16_t pitch = 0;
    std::uint16_t adsr1 = 0;
    std::uint16_t adsr2 = 0;
    bool dryLeft = false;   // VMIXL bit
    bool dryRight = false;  // VMIXR bit
    std::int32_t gainLeft = 0;
    std::int32_t gainRight = 0;
    bool loops = true;
    std::vector<std::uint8_t> data;
};

// Plays key-on records on a private model and returns interleaved 48 kHz stereo samples.
std::vector<std::int16_t> renderSpu2KeyOns(std::span<const Spu2KeyOn> keyOns, std::uint32_t frames);

namespace detail {

// Decodes one 16-byte ADPCM block (8 little-endian words) into 28 samples, carrying the two-sample
// prediction history s1 (newest) and s2 across blocks.
void decodeSpu2AdpcmBlock(const std::uint16_t block[8], std::int32_t& s1, std::int32_t& s2, std::int16_t out[28]);

// The SPU2 sound processor as the IOP sees it: two cores of 24 voices, 2 MiB of sound RAM, the
// register window, DMA, streaming input, interrupts on sound-RAM addresses, reverb and 48 kHz output.
class IopSpu2 {
public:
    static constexpr std::uint32_t kCyclesPerFrame = 768;  // 36.864 MHz / 48 kHz
    static constexpr std::size_t kPcmBlock = 512;          // values handed to the PCM callback at once

    struct Statistics {
        std::uint64_t frames = 0;
        std::uint64_t nonzeroFrames = 0;
        std::uint64_t dmaToSpu = 0;
        std::uint64_t dmaFromSpu = 0;
        std::uint64_t dmaBytes = 0;
        std::uint64_t keyOns = 0;
        std::uint64_t blocksDecoded = 0;
        std::uint64_t interrupts = 0;
    };

    using PcmCallback = std::function<void(std::span<const std::int16_t>)>;
    using IrqCallback = std::function<void()>;
    using KeyOnPredicate = std::function<bool()>;
    using KeyOnCallback = std::function<void(const Spu2KeyOn&)>;

    IopSpu2();
    ~IopSpu2();
    IopSpu2(const IopSpu2&) = delete;
    IopSpu2& operator=(const IopSpu2&) = delete;

    void reset();

    // Register window offsets 0..0x7FE; odd or larger offsets read 0 and ignore writes.
    std::uint16_t read16(std::uint32_t offset);
    void write16(std::uint32_t offset, std::uint16_t value);

    // A whole DMA at once: words 32-bit words from data into sound RAM (toSpu) or out of it.
    void dmaTransfer(std::uint32_t core, bool toSpu, std::uint8_t* data, std::uint32_t words);
    std::uint64_t dmaCompletionCycles(std::uint32_t core, std::uint32_t words) const;
    void completeDma(std::uint32_t core);
    void cancelDma(std::uint32_t core);

    // Advances time in IOP cycles; one output frame per 768 cycles.
    void advance(std::uint64_t cycles);
    std::int64_t cyclesUntilIrqCheck() const;
    void flushPcm();

    void setPcmCallback(PcmCallback callback);
    void setIrqCallback(IrqCallback callback);
    void setKeyOnCallback(KeyOnPredicate predicate, KeyOnCallback callback);

    Statistics statistics() const;

    // Saves or restores the "SPU2" section. A state that cannot be restored throws StateError and
    // leaves the model as it was.
    void serializeState(StateArchive& archive);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace detail
}  // namespace plx::iop
