// Random MIPS I programs, translated at build time, run natively and in Unicorn: every register, hi, lo, pc,
// the instruction count and the data they touched must agree. Each program runs natively twice, in one go and in
// slices of a few instructions, which must agree with each other too.

#include <gtest/gtest.h>

#include "tests/ioplift/corpus/corpus.h"
#include "tests/ioplift/guest/guest_machines.h"
#include "tests/ioplift/mips_text.h"

namespace verdax::ioplift::test {
namespace {

using corpus::CorpusProgram;

GuestProgram guestProgram(const CorpusProgram& program, uint64_t seed) {
    GuestProgram guest;
    guest.base = program.base;
    guest.words.assign(program.words, program.words + program.count);
    std::copy(program.registers, program.registers + 34, guest.registers);
    guest.end = program.base + program.count * 4u;
    GuestRegion data{corpus::kDataBegin, std::vector<uint8_t>(corpus::kDataSize)};
    uint64_t state = seed;
    for (uint32_t i = 0; i < corpus::kDataSize; i += 8) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const uint64_t bits = state ^ (state >> 29);
        for (uint32_t b = 0; b < 8; ++b) data.bytes[i + b] = static_cast<uint8_t>(bits >> (8 * b));
    }
    guest.data.push_back(std::move(data));
    return guest;
}

std::string report(const CorpusProgram& program, const GuestProgram& guest, const GuestState& left,
                   const char* leftName, const GuestState& right, const char* rightName,
                   const std::string& differences) {
    return std::string("program ") + program.name + ":\n" + listing(guest.base, guest.words) + "\n" +
        sideBySide(left, leftName, right, rightName) + "differences:\n" + differences;
}

class DifferentialCorpus : public ::testing::TestWithParam<size_t> {};

TEST_P(DifferentialCorpus, TranslationMatchesUnicorn) {
    const corpus::CorpusPart& part = corpus::kCorpusParts[GetParam()];
    const std::vector<uint32_t> slices = {1, 3, 2, 7, 1, 5, 2, 4, 1, 1, 6};
    int failures = 0, trapped = 0;
    for (size_t i = 0; i < part.count && failures < 3; ++i) {
        const CorpusProgram& program = part.programs[i];
        const GuestProgram guest = guestProgram(program, 0xDA7A0000ull + i + 1000 * GetParam());
        GuestState emulated, native, sliced;
        std::string error;
        ASSERT_TRUE(runUnicorn(guest, emulated, error)) << program.name << ": " << error << "\n"
                                                        << listing(guest.base, guest.words);
        ASSERT_TRUE(runNative(guest, program.run, native, error)) << program.name << ": " << error;
        ASSERT_TRUE(runNative(guest, program.run, sliced, error, slices)) << program.name << ": " << error;
        trapped += emulated.trapped;
        const std::string differences = compareStates(emulated, native);
        if (!differences.empty()) {
            ++failures;
            ADD_FAILURE() << report(program, guest, emulated, "unicorn", native, "native", differences);
            continue;
        }
        const std::string slicedDifferences = compareStates(native, sliced);
        if (!slicedDifferences.empty()) {
            ++failures;
            ADD_FAILURE() << report(program, guest, native, "one run", sliced, "slices", slicedDifferences);
        }
    }
    // Traps (overflow, misaligned access) are part of the mix, but most programs must run to their end.
    EXPECT_LT(trapped, static_cast<int>(part.count / 2));
}

INSTANTIATE_TEST_SUITE_P(Parts, DifferentialCorpus, ::testing::Range<size_t>(0, corpus::kCorpusPartCount));

}  // namespace
}  // namespace verdax::ioplift::test
