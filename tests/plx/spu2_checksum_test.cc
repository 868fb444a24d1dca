// The model's output, pinned: checksums over the benchmark's program and over programs that use every feature,
// taken from the model as it stood before any work on its speed. A faster model must produce the same sound, the
// same reads, the same interrupts and the same saved state, bit for bit.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "plx/state_archive.h"
#include "guests/spu2/spu2_programs.h"

namespace {

using namespace spu2test;

// 64-bit FNV-1a.
struct Digest {
    // Starts from the FNV-1a 64-bit offset basis. Each byte is xored in and then multiplied by the
    // FNV prime, so the digest depends on the order of bytes as well as their values.
    std::uint64_t value = 0xCBF29CE484222325ull;
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        for (std::size_t i = 0; i < size; ++i) value = (value ^ p[i]) * 0x100000001B3ull;
    }
    // Hashes the number's bytes as they lie in memory, so the digest of a number follows the
    // host's byte order.
    void number(std::uint64_t v) { bytes(&v, sizeof v); }
};

struct Checksums {
    std::uint64_t pcm = 0;     // every output sample, in order
    std::uint64_t events = 0;  // PCM block sizes, interrupts (with their frame) and what the program read
    std::uint64_t state = 0;   // the saved state at the end
    // Also compared by operator==, and printed next to the pinned count when a row differs.
    std::uint64_t frames = 0;
    bool operator==(const Checksums&) const = default;
};

// Runs one program on a fresh model and folds its output into digests. Samples go into pcm. Block
// sizes, interrupts, program reads and the closing statistics go into events. The saved state at
// the end gets a digest of its own.
Checksums run(const Spu2Program& program) {
    Spu spu;
    Digest pcm, events;
    spu.setPcmCallback([&](std::span<const std::int16_t> samples) {
        pcm.bytes(samples.data(), samples.size_bytes());
        events.number(samples.size());
    });
    // An interrupt is recorded as a fixed marker followed by the frame count at that moment, so an
    // interrupt raised a frame early or late changes the events digest.
    spu.setIrqCallback([&] {
        events.number(0x1E0);
        events.number(spu.statistics().frames);
    });
    ProgramRun programRun{spu, [&](std::uint64_t v) { events.number(v); }};
    program.run(programRun);
    // Flushed before the statistics and the state are read, so buffered output still reaches the
    // pcm digest.
    spu.flushPcm();
    const auto stats = spu.statistics();
    for (std::uint64_t v : {stats.frames, stats.nonzeroFrames, stats.dmaToSpu, stats.dmaFromSpu, stats.dmaBytes,
                            stats.keyOns, stats.blocksDecoded, stats.interrupts})
        events.number(v);
    plx::StateArchive archive;
    spu.serializeState(archive);
    Digest state;
    state.bytes(archive.buffer().data(), archive.buffer().size());
    return {pcm.value, events.value, state.value, stats.frames};
}

struct Expected {
    const char* name;
    Checksums checksums;
};

// One row per feature program, in the order featurePrograms returns them; names are checked row by
// row, so a new program needs a row at the same position. Rows use the layout that line prints.
const Expected kExpected[] = {
    {"envelopes", {0x0B14C9B906434EA5ull, 0x67016528085A5D21ull, 0xC341D1EBEC6CC31Full, 9477}},
    {"pitch_and_noise", {0xE78F61357B456CFDull, 0xEC8396E436093357ull, 0xCA7AD9F6BCCA7808ull, 9806}},
    {"loops", {0x5544E72EA4D209ADull, 0xA4777224067C8EAAull, 0xC0ECA99CFB1E3186ull, 5332}},
    {"reverb", {0x161433EBF7E26837ull, 0x4C83B7C0A62DD3FDull, 0x80235827ED0D02DDull, 7447}},
    {"capture_and_interrupts", {0x337227196958D323ull, 0x54F76F8E0A0DA5DFull, 0xBE008BB68347D78Bull, 16003}},
    {"streaming_and_routing", {0xAE0781738C1E301Aull, 0xF977A1C624549615ull, 0xFD2CCBDAA469F2D2ull, 6017}},
    {"random_registers", {0x12E64BA7D215DC62ull, 0x194A69DDCCBC8676ull, 0x5B7FA4447BF7616Cull, 18531}},
    {"everything_together", {0xBAACF909635D5EABull, 0xF760BA4F5138D40Bull, 0xB5FE3CE21D1F8954ull, 16366}},
    {"bench", {0x95C758BD4CFFDA7Cull, 0x1AD6990FAA8F5441ull, 0x8D3BA0C9E0ADE4B1ull, 48000}},
};

// Formats one row as it appears in kExpected: each digest as 16 upper-case hex digits with the ull
// suffix, and the frame count in decimal.
std::string line(const char* name, const Checksums& c) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "    {\"%s\", {0x%016" PRIX64 "ull, 0x%016" PRIX64 "ull, 0x%016" PRIX64 "ull, %" PRIu64 "}},\n", name,
                  c.pcm, c.events, c.state, c.frames);
    return text;
}

TEST(Spu2Checksums, EveryProgramPlaysAsPinned) {
    const auto programs = featurePrograms();
    // A program added or removed without a matching row fails here, before any program runs.
    ASSERT_EQ(programs.size(), std::size(kExpected));
    std::string actualTable;
    bool allEqual = true;
    for (std::size_t i = 0; i < programs.size(); ++i) {
        ASSERT_STREQ(programs[i].name, kExpected[i].name);
        const Checksums actual = run(programs[i]);
        actualTable += line(programs[i].name, actual);
        // Every program must play more than 5000 frames, so a program that stops early cannot pass
        // as pinned.
        EXPECT_GT(actual.frames, 5000u) << programs[i].name;
        // On a mismatch the message tells which digests differ and gives both frame counts. The
        // loop goes on, so every program's row is still computed.
        if (actual == kExpected[i].checksums) continue;
        allEqual = false;
        ADD_FAILURE() << programs[i].name << ": pcm " << (actual.pcm == kExpected[i].checksums.pcm ? "same" : "differs")
                      << ", events " << (actual.events == kExpected[i].checksums.events ? "same" : "differs")
                      << ", state " << (actual.state == kExpected[i].checksums.state ? "same" : "differs")
                      << ", frames " << actual.frames << " (pinned " << kExpected[i].checksums.frames << ")";
    }
    // Printed only when some row differs: the whole table for this model, matching rows included,
    // in kExpected's layout.
    if (!allEqual) std::fprintf(stderr, "checksums of this model:\n%s", actualTable.c_str());
}

}  // namespace
