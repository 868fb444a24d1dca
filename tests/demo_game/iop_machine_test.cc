// The demo runtime's IOP machine against Unicorn on the IOP lifter's random MIPS I programs: each program runs on
// the runtime's interpreter alone, and on its lifted code with budgets so small that the interpreter takes over
// after every few instructions (inside loads' delays and between branches and their delay slots). Both must end
// where Unicorn ends, with the same registers, data and instruction count; a program that traps must trap at the
// same instruction.
#include <gtest/gtest.h>

#include <memory>

#include "iop_machine.h"
#include "tests/ioplift/corpus/corpus.h"
#include "tests/ioplift/corpus/corpus_guest.h"
#include "guests/iop/guest_machines.h"
#include "tests/ioplift/mips_text.h"

namespace verdax::game {
namespace {

namespace corpus = ioplift::corpus;
using ioplift::test::GuestProgram;
using ioplift::test::guestProgram;
using ioplift::test::GuestRegion;
using ioplift::test::GuestState;

// Runs the program on a fresh machine; with `lifted`, its translation is registered for its code and runs in
// the given budgets.
GuestState runOnMachine(const GuestProgram& guest, const corpus::CorpusProgram* lifted, std::string& error) {
    static const std::vector<uint32_t> slices = {1, 3, 2, 7, 1, 5, 2, 4, 1, 1, 6};
    IopImports imports;
    auto machine = std::make_unique<IopMachine>(imports);
    auto& memory = machine->memory;
    memory.writeRam(guest.base & 0x1FFFFFFFu, guest.words.data(), static_cast<uint32_t>(guest.words.size() * 4));
    for (const GuestRegion& region : guest.data) {
        memory.writeRam(region.begin, region.bytes.data(), static_cast<uint32_t>(region.bytes.size()));
        std::fill_n(memory.owned.begin() + region.begin, region.bytes.size(), 0);  // nothing written by the program yet
    }
    plx::iop::IopNativeModule module{};
    if (lifted) {
        module = {
            lifted->name, guest.base, static_cast<uint32_t>(guest.words.size() * 4),
            plx::iop::iopNativeDigest(reinterpret_cast<const uint8_t*>(guest.words.data()), guest.words.size() * 4),
            lifted->run};
        plx::iop::iopNativeTables().push_back({&module, 1});
        machine->budgets = slices;
    }
    machine->forgetCode();
    auto& f = machine->frame;
    std::copy(guest.registers, guest.registers + 32, f.gpr);
    f.hi = guest.registers[32];
    f.lo = guest.registers[33];
    f.pc = guest.entry ? guest.entry : guest.base;
    machine->instructionLimit = 1'000'000;
    GuestState state;
    state.trapped = !machine->runUntil(guest.end, error);
    if (lifted) plx::iop::iopNativeTables().pop_back();
    if (f.pendingLoad && f.pendingLoadReg) f.gpr[f.pendingLoadReg] = f.pendingLoadValue;
    std::copy(f.gpr, f.gpr + 32, state.gpr);
    state.hi = f.hi;
    state.lo = f.lo;
    state.pc = f.pc;
    state.executed = machine->counters.native + machine->counters.interpreted;
    for (const GuestRegion& region : guest.data) {
        GuestRegion after{region.begin, std::vector<uint8_t>(region.bytes.size())};
        memory.readRam(region.begin, after.bytes.data(), static_cast<uint32_t>(after.bytes.size()));
        state.data.push_back(std::move(after));
        state.written.emplace_back(memory.owned.begin() + region.begin,
                                   memory.owned.begin() + region.begin + region.bytes.size());
    }
    return state;
}

class RuntimeCorpus : public ::testing::TestWithParam<size_t> {};

TEST_P(RuntimeCorpus, InterpreterAndLiftedCodeTogetherMatchUnicorn) {
    const corpus::CorpusPart& part = corpus::kCorpusParts[GetParam()];
    int failures = 0, trapped = 0;
    for (size_t i = 0; i < part.count && failures < 3; ++i) {
        const corpus::CorpusProgram& program = part.programs[i];
        const GuestProgram guest = guestProgram(program, 0xD3A00000ull + i + 1000 * GetParam());
        GuestState emulated;
        std::string error;
        ASSERT_TRUE(ioplift::test::runUnicorn(guest, emulated, error)) << program.name << ": " << error;
        trapped += emulated.trapped;
        for (const corpus::CorpusProgram* lifted : {static_cast<const corpus::CorpusProgram*>(nullptr), &program}) {
            std::string trap;
            const GuestState mine = runOnMachine(guest, lifted, trap);
            const std::string differences = ioplift::test::compareStates(emulated, mine);
            if (differences.empty()) continue;
            ++failures;
            ADD_FAILURE() << "program " << program.name << (lifted ? " (lifted code in slices)" : " (interpreter)")
                          << ": " << trap << "\n"
                          << ioplift::test::listing(guest.base, guest.words) << "\n"
                          << ioplift::test::sideBySide(emulated, "unicorn", mine, "runtime") << "differences:\n"
                          << differences;
        }
    }
    EXPECT_LT(trapped, static_cast<int>(part.count / 2));
}

INSTANTIATE_TEST_SUITE_P(Parts, RuntimeCorpus, ::testing::Range<size_t>(0, corpus::kCorpusPartCount));

// A call ends with the registers a C function keeps for its caller as they were; a function that returns with one
// changed (like a start that runs its epilogue twice) fails the call, naming the register.
TEST(IopMachine, CallChecksTheRegistersTheCallerKeeps) {
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        const char* error;  // empty: the call succeeds and returns 5
    } cases[] = {
        {"keeps them", {0x03E00008u /* jr ra */, 0x24020005u /* li v0, 5 */}, ""},
        {"changes $sp", {0x27BD0008u /* addiu sp, sp, 8 */, 0x03E00008u, 0x24020005u}, "register 29 changed"},
        {"changes $s0", {0x24100001u /* li s0, 1 */, 0x03E00008u, 0x24020005u}, "register 16 changed"},
        {"changes $fp", {0x03E00008u, 0x241E0001u /* li fp, 1 */}, "register 30 changed"},
    };
    for (const Case& c : cases) {
        IopImports imports;
        auto machine = std::make_unique<IopMachine>(imports);
        constexpr uint32_t kAt = 0x20000u;
        ASSERT_TRUE(machine->memory.writeRam(kAt, c.words.data(), static_cast<uint32_t>(c.words.size() * 4)));
        const uint32_t arguments[4] = {};
        uint32_t result = 0;
        std::string error;
        const bool ok = machine->call(kAt, arguments, 0x8000u, result, error);
        if (*c.error == 0) {
            EXPECT_TRUE(ok) << c.what << ": " << error;
            EXPECT_EQ(result, 5u) << c.what;
        } else {
            EXPECT_FALSE(ok) << c.what;
            EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        }
    }
}

}  // namespace
}  // namespace verdax::game
