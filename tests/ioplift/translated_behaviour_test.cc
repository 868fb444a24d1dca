// What translated code does where the runtime contract, not an emulator, defines the answer: the R3000A load
// delay, hardware accesses, import stubs, the store journal, stores into native code, the budget and delay slots
// that cannot run natively. The programs are in corpus/fixed_programs.h; their translations are compiled in.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/ioplift/corpus/corpus.h"
#include "tests/ioplift/corpus/fixed_programs.h"

namespace verdax::ioplift::test {
namespace {

// kData holds two data words and starts in r4. kHardware starts in r5 and lies beyond the RAM, so
// accesses there go to the hardware handlers.
constexpr uint32_t kData = 0x100000;
constexpr uint32_t kHardware = 0x1F801070;

// Records what the runtime callbacks receive. readValue is returned by every hardware read, and
// importResult decides whether importCall accepts a stub.
struct HardwareLog {
    struct Access {
        uint32_t address, size, value, executed;
        bool write;
    };
    std::vector<Access> accesses;
    uint32_t readValue = 0xCAFEBABE;
    bool importResult = true;
    std::vector<uint32_t> importPcs;
    std::vector<uint32_t> importExecuted;
};

// Logs a read with value 0 and returns readValue; executed is the count of instructions run before
// the access.
uint32_t hardwareRead(void* host, uint32_t address, uint32_t size, uint32_t executed) {
    auto* log = static_cast<HardwareLog*>(host);
    log->accesses.push_back({address, size, 0, executed, false});
    return log->readValue;
}

void hardwareWrite(void* host, uint32_t address, uint32_t size, uint32_t value, uint32_t executed) {
    static_cast<HardwareLog*>(host)->accesses.push_back({address, size, value, executed, true});
}

// Records the stub's pc and the count so far. On acceptance it returns to gpr[31], as jr ra would;
// on refusal it leaves pc at the stub.
bool importCall(void* host, plx::iop::IopNativeFrame& frame, uint32_t executed) {
    auto* log = static_cast<HardwareLog*>(host);
    log->importPcs.push_back(frame.pc);
    log->importExecuted.push_back(executed);
    if (log->importResult) frame.pc = frame.gpr[31];
    return log->importResult;
}

// One fixed program in a 2 MiB RAM, its words marked as native code, data words at kData.
struct Machine {
    // owned keeps one byte per RAM byte, and codeWords one bit per RAM word, so 16384 × 32 words ×
    // 4 bytes cover 2 MiB. The program's words are marked as native code: base 0x10000 is word
    // 0x4000, bit 0 of codeWords[0x200].
    explicit Machine(const std::string& name) : ram(plx::iop::kIopNativeRamSize), owned(ram.size()), codeWords(16384) {
        // With no matching fixed program, words stays empty, base stays 0 and run stays null; the
        // EXPECT then fails and go returns 0.
        for (const auto& program : fixed::fixedPrograms())
            if (name == program.name) words = program.words, base = program.base;
        for (size_t i = 0; i < corpus::kCompiledFixedCount; ++i)
            if (name == corpus::kCompiledFixed[i].name) run = corpus::kCompiledFixed[i].run;
        EXPECT_TRUE(run) << "no fixed program " << name;
        // RAM offsets equal guest addresses here, so the program lies at base, where frame.pc
        // starts.
        std::memcpy(ram.data() + base, words.data(), words.size() * 4);
        for (size_t i = 0; i < words.size(); ++i) {
            const uint32_t word = base / 4 + static_cast<uint32_t>(i);
            codeWords[word / 32] |= 1u << (word % 32);
        }
        // Copied in host byte order, so word(kData) reads back 0xAABBCCDD, and byte kData + 5 is
        // 0x33.
        const uint32_t data[] = {0xAABBCCDD, 0x11223344};
        std::memcpy(ram.data() + kData, data, sizeof data);
        frame.ram = ram.data();
        frame.owned = owned.data();
        frame.codeWords = codeWords.data();
        frame.pc = base;
        // The budget tests lower this; every other test runs with 1000.
        frame.budget = 1000;
        frame.gpr[4] = kData;
        frame.gpr[5] = kHardware;
        frame.host = &log;
    }

    // Returns the translation's result, which the tests check as the count of instructions run; it
    // is 0 when no program was found.
    uint32_t go() { return run ? run(frame) : 0; }
    // Reads four RAM bytes at a guest address in host byte order.
    uint32_t word(uint32_t address) const {
        uint32_t value;
        std::memcpy(&value, ram.data() + address, 4);
        return value;
    }

    std::vector<uint8_t> ram, owned;
    std::vector<uint32_t> codeWords;
    std::vector<uint32_t> words;
    uint32_t base = 0;
    uint32_t (*run)(plx::iop::IopNativeFrame&) = nullptr;
    plx::iop::IopNativeFrame frame;
    HardwareLog log;
};

TEST(TranslatedLoadDelay, TheNextInstructionSeesTheOldValue) {
    struct Case {
        const char* program;
        uint32_t oldR2;
        std::vector<std::pair<int, uint32_t>> expected;
    };
    // Each expected entry is a register number and its value after the run; r2 starts at oldR2.
    const Case cases[] = {
        {"load_use", 0x11, {{3, 0x11}, {6, 0xAABBCCDD}, {2, 0xAABBCCDD}}},
        {"load_overwritten", 0x11, {{2, 5}}},
        {"load_twice", 0x11, {{3, 0xAABBCCDD}, {2, 0x11223344}}},
        {"load_in_delay_slot", 0x11, {{3, 0x11}, {6, 0xAABBCCDD}}},
        // The branch tests the old value 0 and falls through to the instruction that sets r3.
        {"load_then_branch", 0, {{3, 1}, {2, 0xAABBCCDD}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        Machine machine(c.program);
        machine.frame.gpr[2] = c.oldR2;
        machine.go();
        // Every case runs off the end, so pc ends one word past the last instruction.
        EXPECT_EQ(machine.frame.pc, machine.base + machine.words.size() * 4);
        for (const auto& [r, value] : c.expected) EXPECT_EQ(machine.frame.gpr[r], value) << "r" << r;
    }
}

// A load as the last instruction leaves r2 at its old value and parks the loaded value in the
// frame as pending for whatever runs next; pc is one word past base 0x10000.
TEST(TranslatedLoadDelay, ALoadAtTheEndStaysPending) {
    Machine machine("load_last");
    machine.frame.gpr[2] = 0x11;
    EXPECT_EQ(machine.go(), 1u);
    EXPECT_EQ(machine.frame.gpr[2], 0x11u);
    EXPECT_TRUE(machine.frame.pendingLoad);
    EXPECT_EQ(machine.frame.pendingLoadReg, 2u);
    EXPECT_EQ(machine.frame.pendingLoadValue, 0xAABBCCDDu);
    EXPECT_EQ(machine.frame.pc, 0x10004u);
}

// With handlers, the access reaches the handler and ends the run after it, or after its delay
// slot. Without handlers, the run stops at the access with nothing logged: hardware_load returns 1
// with pc 0x10004 instead of 2 with 0x10008. An unaligned access stops before the handler even
// when one is set. r6 stays 0 throughout, so nothing runs past the access.
TEST(TranslatedHardware, AccessesBeyondRamGoToTheHandlersAndEndTheRun) {
    struct Case {
        const char* program;
        bool handlers;
        uint32_t returned, pc;
        bool ended;
        size_t accesses;
    };
    const Case cases[] = {
        {"hardware_load", true, 2, 0x10008, true, 1},       {"hardware_load", false, 1, 0x10004, false, 0},
        {"hardware_load_zero", true, 1, 0x10004, true, 1},  {"hardware_store", true, 1, 0x10004, true, 1},
        {"hardware_store", false, 0, 0x10000, false, 0},    {"hardware_store_delay_slot", true, 2, 0x10010, true, 1},
        {"hardware_unaligned", true, 0, 0x10000, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + (c.handlers ? " with handlers" : " without handlers"));
        Machine machine(c.program);
        machine.frame.gpr[2] = 0x12345678;
        machine.frame.gpr[5] = 0xBF801070;  // kseg1: the handler sees the address as the program used it
        if (c.handlers) {
            machine.frame.hwRead = hardwareRead;
            machine.frame.hwWrite = hardwareWrite;
        }
        EXPECT_EQ(machine.go(), c.returned);
        EXPECT_EQ(machine.frame.pc, c.pc);
        EXPECT_EQ(machine.frame.ended, c.ended);
        ASSERT_EQ(machine.log.accesses.size(), c.accesses);
        EXPECT_EQ(machine.frame.gpr[6], 0u) << "the run went on after the access";
        if (c.accesses) {
            EXPECT_EQ(machine.log.accesses[0].address, 0xBF801070u);
        }
    }
}

// Here r5 holds kHardware itself. The load reaches the handler as a 4-byte read after one
// instruction. Its value stays pending as a delayed load while the ADDIU's 7 is already in r3. The
// byte store in a delay slot passes 0x78, the low byte of r2, and records the branch target so the
// caller can finish the branch.
TEST(TranslatedHardware, HandlersGetSizeValueAndProgress) {
    Machine load("hardware_load");
    load.frame.gpr[5] = kHardware;
    load.frame.hwRead = hardwareRead;
    load.go();
    ASSERT_EQ(load.log.accesses.size(), 1u);
    EXPECT_EQ(load.log.accesses[0].size, 4u);
    EXPECT_EQ(load.log.accesses[0].executed, 1u);  // the ADDIU before it
    EXPECT_EQ(load.frame.gpr[3], 7u);
    EXPECT_TRUE(load.frame.pendingLoad);
    EXPECT_EQ(load.frame.pendingLoadValue, 0xCAFEBABEu);

    Machine store("hardware_store_delay_slot");
    store.frame.gpr[2] = 0x12345678;
    store.frame.hwWrite = hardwareWrite;
    store.go();
    ASSERT_EQ(store.log.accesses.size(), 1u);
    EXPECT_TRUE(store.log.accesses[0].write);
    EXPECT_EQ(store.log.accesses[0].size, 1u);
    EXPECT_EQ(store.log.accesses[0].value, 0x78u);
    EXPECT_EQ(store.log.accesses[0].executed, 1u);  // the branch before its delay slot
    EXPECT_EQ(store.frame.branchTarget, 0x10010u);
    EXPECT_EQ(store.frame.gpr[7], 0u);
}

// The handler sees the stub address 0x10000, and the next word's low 16 bits hold 3. Acceptance
// ends the run at r31 = 0x10008 after one instruction. A refused stub, or one with no handler set,
// runs nothing and leaves pc at the stub.
TEST(TranslatedImportStub, CallsTheRuntimeWithThePcAtTheStub) {
    Machine machine("import_stub");
    machine.frame.gpr[31] = 0x10008;
    machine.frame.importCall = importCall;
    EXPECT_EQ(machine.go(), 1u);
    ASSERT_EQ(machine.log.importPcs.size(), 1u);
    EXPECT_EQ(machine.log.importPcs[0], 0x10000u);
    EXPECT_EQ(machine.word(machine.log.importPcs[0] + 4) & 0xFFFF, 3u);  // the function number
    EXPECT_TRUE(machine.frame.ended);
    EXPECT_EQ(machine.frame.pc, 0x10008u);

    Machine refused("import_stub");
    refused.log.importResult = false;
    refused.frame.importCall = importCall;
    EXPECT_EQ(refused.go(), 0u);
    EXPECT_EQ(refused.frame.pc, 0x10000u);
    EXPECT_FALSE(refused.frame.ended);

    Machine missing("import_stub");
    EXPECT_EQ(missing.go(), 0u);
    EXPECT_EQ(missing.frame.pc, 0x10000u);
}

// The program makes two stores and runs three instructions. Without a journal both stores run.
// Capacity 4 logs both, capacity 1 stops before the second at 0x10004, and capacity 0 stops before
// the first.
TEST(TranslatedStores, JournalOwnershipAndAFullJournal) {
    struct Case {
        bool journal;
        uint32_t capacity, returned, pc, entries;
    };
    const Case cases[] = {
        {false, 0, 3, 0x1000C, 0},
        {true, 4, 3, 0x1000C, 2},
        {true, 1, 1, 0x10004, 1},
        {true, 0, 0, 0x10000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("journal capacity " + std::to_string(c.capacity));
        Machine machine("stores");
        machine.frame.gpr[2] = 0x01020304;
        machine.frame.gpr[3] = 0x99;
        // Setting owned[kData + 1] in advance lets the first entry show that it saved each byte's
        // old owned flag separately.
        machine.owned[kData + 1] = 1;
        std::vector<plx::iop::IopNativeFrame::UndoEntry> journal(4);
        if (c.journal) {
            machine.frame.undo = journal.data();
            machine.frame.undoCapacity = c.capacity;
        }
        EXPECT_EQ(machine.go(), c.returned);
        EXPECT_EQ(machine.frame.pc, c.pc);
        EXPECT_EQ(machine.frame.undoCount, c.entries);
        const bool first = c.returned >= 1, second = c.returned >= 2;
        // The first store writes r2 to kData, and the second writes r3's low byte 0x99 over the
        // 0x33 at kData + 5; each marks its bytes as owned.
        EXPECT_EQ(machine.word(kData), first ? 0x01020304u : 0xAABBCCDDu);
        EXPECT_EQ(machine.ram[kData + 5], second ? 0x99 : 0x33);
        EXPECT_EQ(machine.owned[kData], first ? 1 : 0);
        EXPECT_EQ(machine.owned[kData + 5], second ? 1 : 0);
        EXPECT_FALSE(machine.frame.codeWritten);
        if (c.entries >= 1) {
            EXPECT_EQ(journal[0].address, kData);
            EXPECT_EQ(journal[0].size, 4u);
            EXPECT_EQ(journal[0].oldBytes[0], 0xDD);
            EXPECT_EQ(journal[0].oldOwned[1], 1);
            EXPECT_EQ(journal[0].oldOwned[0], 0);
        }
        if (c.entries >= 2) {
            EXPECT_EQ(journal[1].address, kData + 5);
            EXPECT_EQ(journal[1].size, 1u);
            EXPECT_EQ(journal[1].oldBytes[0], 0x33);
        }
    }
}

// A store into a marked code word sets codeWritten and ends the run right after the store: the RAM
// word holds the new value, pc is 0x10004, and r6 is never set. In a delay slot the run ends after
// the branch and its slot, at the target 0x10010.
TEST(TranslatedStores, AStoreIntoNativeCodeStopsTheRun) {
    Machine plain("code_store");
    plain.frame.gpr[4] = 0x10008;
    plain.frame.gpr[2] = 0x0000000C;  // a syscall now sits where the NOP was
    EXPECT_EQ(plain.go(), 1u);
    EXPECT_TRUE(plain.frame.codeWritten);
    EXPECT_EQ(plain.frame.pc, 0x10004u);
    EXPECT_EQ(plain.frame.gpr[6], 0u);
    EXPECT_EQ(plain.word(0x10008), 0x0000000Cu);

    Machine slot("code_store_delay_slot");
    slot.frame.gpr[4] = 0x1000C;
    EXPECT_EQ(slot.go(), 2u);
    EXPECT_TRUE(slot.frame.codeWritten);
    EXPECT_EQ(slot.frame.pc, 0x10010u);
    EXPECT_EQ(slot.frame.gpr[7], 0u);
}

// With budget 2, one instruction runs, and the branch with its slot needs two more units. A second
// run from 0x10004 with budget 2 takes the branch and its slot and ends at 0x10010, with r7 set. A
// budget of 0 runs nothing.
TEST(TranslatedControl, BudgetAndDelaySlotsThatCannotRunNatively) {
    Machine budget("branch_needs_two");
    budget.frame.budget = 2;
    EXPECT_EQ(budget.go(), 1u);  // the branch needs two units and only one is left
    EXPECT_EQ(budget.frame.pc, 0x10004u);
    budget.frame.budget = 2;
    EXPECT_EQ(budget.go(), 2u);
    EXPECT_EQ(budget.frame.pc, 0x10010u);
    EXPECT_EQ(budget.frame.gpr[7], 1u);
    budget.frame.budget = 0;
    EXPECT_EQ(budget.go(), 0u);

    struct Case {
        const char* program;
        uint32_t returned, pc;
        bool branchPending;
        uint32_t branchTarget;
    };
    // A syscall or branch in a delay slot stops the run at the branch with the branch pending, so
    // the slot is left to the caller. A branch as the last word is left pending the same way. A
    // coprocessor instruction stops the run before it, with no branch pending.
    const Case cases[] = {
        {"delay_slot_syscall", 1, 0x10004, true, 0x1000C},
        {"delay_slot_branch", 1, 0x10004, true, 0x1000C},
        {"branch_last", 2, 0x10008, true, 0x10018},
        {"coprocessor", 1, 0x10004, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        Machine machine(c.program);
        EXPECT_EQ(machine.go(), c.returned);
        EXPECT_EQ(machine.frame.pc, c.pc);
        EXPECT_EQ(machine.frame.branchPending, c.branchPending);
        EXPECT_EQ(machine.frame.branchTarget, c.branchTarget);
    }
}

TEST(TranslatedControl, AnEmptyModuleRunsNothing) {
    Machine machine("empty");
    EXPECT_EQ(machine.go(), 0u);
    // pc stays at base 0x10000.
    EXPECT_EQ(machine.frame.pc, 0x10000u);
}

TEST(TranslatedControl, RegisterJumps) {
    struct Case {
        const char* program;
        uint32_t r4, r31, returned, pc;
        std::vector<std::pair<int, uint32_t>> expected;
    };
    // r4 is the jump register. In register_jump, an aligned target inside the program runs to its
    // end, while a misaligned target or one outside the program stops the run after two
    // instructions with pc at that target.
    const Case cases[] = {
        // JALR with rd 0 links nothing: it is a JR.
        {"jalr_rd_zero", 0x10008, 0x1234, 4, 0x10010, {{31, 0x1234}, {6, 1}}},
        {"register_jump", 0x1000C, 0, 4, 0x10014, {{6, 1}, {7, 0}, {8, 1}}},
        {"register_jump", 0x1000D, 0, 2, 0x1000D, {{6, 1}}},
        {"register_jump", 0x20000, 0, 2, 0x20000, {{6, 1}}},
        // jr ra followed by something other than addiu zero, zero is an ordinary jump.
        {"not_a_stub", 0, 0x1000C, 3, 0x10010, {{6, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        Machine machine(c.program);
        machine.frame.gpr[4] = c.r4;
        machine.frame.gpr[31] = c.r31;
        EXPECT_EQ(machine.go(), c.returned);
        EXPECT_EQ(machine.frame.pc, c.pc);
        for (const auto& [r, value] : c.expected) EXPECT_EQ(machine.frame.gpr[r], value) << "r" << r;
    }
}

}  // namespace
}  // namespace verdax::ioplift::test
