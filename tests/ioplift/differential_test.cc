// Random MIPS I programs, translated at build time, run natively and in Unicorn: every register, hi, lo, pc,
// the instruction count and the data they touched must agree. Each program runs natively twice, in one go and in
// slices of a few instructions, which must agree with each other too.

#include <gtest/gtest.h>

#include "tests/ioplift/corpus/corpus.h"
#include "tests/ioplift/corpus/corpus_guest.h"
#include "tests/ioplift/corpus/fixed_programs.h"
#include "guests/iop/guest_machines.h"
#include "tests/ioplift/mips_text.h"

namespace verdax::ioplift::test {
namespace {

using corpus::CorpusProgram;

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

// Linking jumps and branches whose link register is register 0 or one of their own operands, hand-encoded in
// fixed_programs.h: the target and the condition are read before the link is written.
TEST(DifferentialFixed, LinksAreWrittenAfterTheTargetAndTheConditionAreRead) {
    struct Case {
        const char* program;
        uint32_t r5, r31;  // r5 and r31 on entry; r4 points at the data
    };
    const uint32_t target = 0x10010;  // the last word of each program, behind the addiu into r6
    const Case cases[] = {
        {"jalr_rd_zero_target", target, 0x12345678},
        {"jalr_rd_zero_load", target + 4, 0},  // r31 has a load in flight
        {"jalr_rd_rs", target, 0},
        {"jalr_ra_ra", 0, target},
        {"bltzal_ra", 0, 0xFFFFFFF0},  // taken on the old r31, not on the link
        {"bltzal_ra", 0, 0x10},
        {"bgezal_ra", 0, 0xFFFFFFF0},  // not taken on the old r31, taken on the link
        {"bgezal_ra", 0, 0x10},
        {"bltzal_ra_kseg0", 0, 0x10},  // here the link is negative
        {"bgezal_ra_kseg0", 0, 0x10},
    };
    const auto programs = fixed::fixedPrograms();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const fixed::FixedProgram* program = nullptr;
        for (const auto& candidate : programs)
            if (std::string(candidate.name) == c.program) program = &candidate;
        corpus::CompiledFixed const* compiled = nullptr;
        for (size_t i = 0; i < corpus::kCompiledFixedCount; ++i)
            if (std::string(corpus::kCompiledFixed[i].name) == c.program) compiled = &corpus::kCompiledFixed[i];
        ASSERT_TRUE(program && compiled);
        GuestProgram guest;
        guest.base = program->base;
        guest.words = program->words;
        guest.end = program->base + static_cast<uint32_t>(program->words.size()) * 4u;
        guest.registers[4] = corpus::kDataBegin;
        guest.registers[5] = c.r5 ? (program->base & 0xF0000000u) + c.r5 : 0;
        guest.registers[31] = c.r31;
        guest.data.push_back({corpus::kDataBegin, {0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0}});
        GuestState emulated, native;
        std::string error;
        ASSERT_TRUE(runUnicorn(guest, emulated, error)) << error;
        ASSERT_TRUE(runNative(guest, compiled->run, native, error)) << error;
        EXPECT_EQ(compareStates(emulated, native), "") << listing(guest.base, guest.words) << "\n"
                                                       << sideBySide(emulated, "unicorn", native, "native");
    }
}

}  // namespace
}  // namespace verdax::ioplift::test
