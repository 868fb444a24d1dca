// Arbitrary bytes against the runtime models' state restore and the SPU2 register interface.
//
// The first byte picks a mode:
//   0: the rest is read as a saved IOP state (an "IMEM" section, then "SPU2");
//   1: the rest patches and cuts a saved busy SPU2 state (reaches the fields behind the 2 MiB of sound RAM);
//   2: the rest is a program of register writes and reads, DMA and time for the SPU2 model.
// A restored model must run; nothing may crash.

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "plx/iop/iop_memory.h"
#include "plx/iop/spu2.h"
#include "plx/state_archive.h"

namespace {

using plx::iop::detail::IopSpu2;

void run(IopSpu2& spu, int frames) {
    spu.setPcmCallback([](std::span<const std::int16_t>) {});
    spu.advance(static_cast<std::uint64_t>(frames) * IopSpu2::kCyclesPerFrame);
    spu.flushPcm();
}

std::vector<std::uint8_t> busyState() {
    IopSpu2 spu;
    auto core = [&](int c, std::uint32_t offset, std::uint16_t value) { spu.write16(0x400 * c + offset, value); };
    for (int c = 0; c < 2; ++c) {
        core(c, 0x19A, 0x80D0);
        core(c, 0x2E2, 0x1000);
        core(c, 0x33C, 1);
        core(c, 0x198, 0xFFF);
        core(c, 0x1B0, 1);
        for (int v = 0; v < 24; ++v) {
            core(c, 16 * v + 4, static_cast<std::uint16_t>(0x300 * v));
            core(c, 16 * v + 0, 0x9005);
            core(c, 0x1C2 + 12 * v, static_cast<std::uint16_t>(0x2000 + 8 * v));
        }
        core(c, 0x1A0, 0xFFFF);
        core(c, 0x1A2, 0xFF);
    }
    std::vector<std::uint8_t> stream(2048, 0x35);
    spu.dmaTransfer(0, true, stream.data(), 512);
    run(spu, 100);
    plx::StateArchive archive;
    spu.serializeState(archive);
    return archive.takeBuffer();
}

void restoreAndRun(std::span<const std::uint8_t> state, bool wholeIop) {
    static plx::iop::detail::IopMemory* memory = new plx::iop::detail::IopMemory();
    memory->reset();
    plx::StateArchive archive(state);
    try {
        if (wholeIop)
            memory->serializeState(archive);
        else
            memory->spu.serializeState(archive);
    } catch (const plx::StateError&) {
    }
    memory->read32(0x1F801070);
    memory->allocate(64, 16, std::nullopt);
    memory->maxFreeMemory();
    run(memory->spu, 16);
}

void program(const std::uint8_t* data, std::size_t size) {
    IopSpu2 spu;
    spu.setIrqCallback([] {});
    spu.setKeyOnCallback([] { return true; }, [](const plx::iop::Spu2KeyOn&) {});
    std::vector<std::uint8_t> buffer(4096);
    for (std::size_t at = 0; at + 4 <= size; at += 4) {
        const std::uint8_t op = data[at];
        const std::uint32_t offset = (static_cast<std::uint32_t>(data[at + 1]) << 3 | (op >> 5)) & 0x7FF;
        const std::uint16_t value = static_cast<std::uint16_t>(data[at + 2] | data[at + 3] << 8);
        switch (op & 7) {
        case 0:
        case 1: spu.write16(offset & ~1u, value); break;
        case 2: spu.read16(offset); break;
        case 3: spu.advance(value % 8192); break;
        case 4: spu.dmaTransfer(op >> 6, (op & 8) != 0, buffer.data(), value % 1025); break;
        case 5: spu.completeDma(op >> 6); break;
        case 6: spu.cancelDma(op >> 6); break;
        default: spu.dmaCompletionCycles(op >> 6, value); break;
        }
    }
    run(spu, 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t mode = data[0] % 3;
    ++data;
    --size;
    if (mode == 0) {
        restoreAndRun(std::span(data, size), true);
    } else if (mode == 1) {
        static const std::vector<std::uint8_t> baseline = busyState();
        // Patches are (16-bit position from the end of the state, byte); a final odd byte cuts the state.
        std::vector<std::uint8_t> state = baseline;
        std::size_t at = 0;
        for (; at + 3 <= size; at += 3) {
            const std::size_t back = 1 + (data[at] | data[at + 1] << 8) % 16384;
            state[state.size() - back] = data[at + 2];
        }
        if (at < size) state.resize(state.size() - data[at] % 64);
        restoreAndRun(state, false);
    } else {
        program(data, size);
    }
    return 0;
}
