// The translated demo game against its original MIPS code in Unicorn and against its C code built for the host:
// the same reports, the same service calls, every function entered in the same order with the same arguments, the
// same memory and registers at the end, and every function of every profile run.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "tests/recomp/function_trace.h"
#include "tests/recomp/game_machine.h"

namespace verdax::demo::test {
namespace {

// Formats a value as 0x plus eight zero-padded uppercase hex digits, so 0x100000 becomes
// "0x00100000"; the 16-byte buffer holds those ten characters and the terminator.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Renders one trace entry as the overlay number, the address and the six registers in
// FunctionCall's order (a0-a3, sp, ra), used only in the message for the first place where two
// traces part.
std::string describe(const FunctionCall& call) {
    std::string text = "overlay " + std::to_string(call.overlay) + " " + hex(call.address) + " (";
    for (uint32_t r : call.registers) text += " " + hex(r);
    return text + " )";
}

// The results of the three runs that every test reads; hostStatus stays -1 until runHost writes
// game_main's result, and each ok flag is false when launching or running failed, with the reason
// left in the matching error string.
struct Runs {
    GameRun native, unicorn, host;
    int32_t hostStatus = -1;
    std::string nativeError, unicornError;
    bool nativeOk = false, unicornOk = false;
};

// The function-local static makes the three runs happen once, on the first test that asks, and
// later tests reuse the results. Because of the short-circuit, a failed gameLaunch skips that run
// and leaves its message in the error string.
const Runs& runs() {
    static const Runs all = [] {
        Runs r;
        Launch launch;
        r.nativeOk = gameLaunch(launch, r.nativeError) && runNative(launch, r.native, r.nativeError);
        r.unicornOk = gameLaunch(launch, r.unicornError) && runUnicorn(launch, r.unicorn, r.unicornError);
        runHost(r.host, r.hostStatus);
        return r;
    }();
    return all;
}

// The game's four module names; each overlay name carries its single-digit number at index 4,
// which EveryTranslatedFunctionRuns reads.
const char* const kGameProfiles[] = {"main", "ovl00", "ovl01", "ovl02"};

bool gameProfile(const ee::Module& module) {
    for (const char* name : kGameProfiles)
        if (std::string(module.name) == name) return true;
    return false;
}

// The set removes duplicates, so this needs four distinct game profiles among the registered
// modules, and a profile registered twice still counts once.
TEST(GameRun, EveryProfileIsRegistered) {
    std::set<std::string> names;
    for (const ee::Module* module : ee::modules())
        if (gameProfile(*module)) names.insert(module->name);
    EXPECT_EQ(names.size(), 4u);
}

TEST(GameRun, TheHostBuildFinishesTheGame) {
    EXPECT_EQ(runs().hostStatus, 0);
    ASSERT_FALSE(runs().host.reports.empty());
    EXPECT_EQ(runs().host.reports.back().name, "game.requests");
}

// Only reports are compared here because the host build records reports and service calls and
// nothing else; gpr[2] is v0, the MIPS register that carries _start's return value. Checking the
// sizes first keeps the indexing below in range.
TEST(GameRun, TranslatedGameReportsWhatTheHostBuildReports) {
    const Runs& r = runs();
    ASSERT_TRUE(r.nativeOk) << r.nativeError;
    EXPECT_FALSE(r.native.faulted) << r.native.faultText;
    EXPECT_EQ(r.native.gpr[2], 0u) << "_start's status";
    ASSERT_EQ(r.native.reports.size(), r.host.reports.size());
    for (size_t i = 0; i < r.host.reports.size(); ++i) {
        EXPECT_EQ(r.native.reports[i].name, r.host.reports[i].name);
        EXPECT_EQ(r.native.reports[i].value, r.host.reports[i].value) << r.host.reports[i].name;
    }
}

TEST(GameRun, TranslatedGameRunsAsUnicornRunsTheOriginal) {
    const Runs& r = runs();
    ASSERT_TRUE(r.nativeOk) << r.nativeError;
    ASSERT_TRUE(r.unicornOk) << r.unicornError;
    EXPECT_FALSE(r.unicorn.faulted) << r.unicorn.faultText;
    EXPECT_GT(r.unicorn.instructions, 100000u);
    EXPECT_GT(r.native.trace.size(), 1000u);
    EXPECT_EQ(r.native.reports, r.unicorn.reports);
    EXPECT_EQ(r.native.calls, r.unicorn.calls);

    // Finds the first index where the two traces differ within their common length. A trace that
    // is only a prefix of the other fails on the size check alone and gets no describe message.
    const size_t common = std::min(r.native.trace.size(), r.unicorn.trace.size());
    size_t first = 0;
    while (first < common && r.native.trace[first] == r.unicorn.trace[first]) ++first;
    EXPECT_EQ(r.native.trace.size(), r.unicorn.trace.size());
    if (first < common)
        ADD_FAILURE() << "call " << first << " differs: native " << describe(r.native.trace[first]) << ", unicorn "
                      << describe(r.unicorn.trace[first]);

    // Starts at 1 because MIPS r0 always reads as zero.
    for (int i = 1; i < 32; ++i) EXPECT_EQ(r.native.gpr[i], r.unicorn.gpr[i]) << "r" << i;
    EXPECT_EQ(r.native.hi, r.unicorn.hi);
    EXPECT_EQ(r.native.lo, r.unicorn.lo);
    ASSERT_EQ(r.native.ram.size(), r.unicorn.ram.size());
    // differing counts every mismatching byte, and the postfix test sets at only on the first one:
    // if bytes 5 and 9 differ, differing ends at 2 and at at 5.
    size_t differing = 0, at = 0;
    for (size_t i = 0; i < r.native.ram.size(); ++i)
        if (r.native.ram[i] != r.unicorn.ram[i] && differing++ == 0) at = i;
    EXPECT_EQ(differing, 0u) << "first at " << hex(static_cast<uint32_t>(at));
}

// Each function of each game profile must appear in the native trace. A main function counts when
// it is entered under any overlay, so it is matched by address alone. An overlay function has to
// be entered while its own overlay is loaded; the overlay number comes from the name, so
// "ovl02"[4] - '0' gives 2.
TEST(GameRun, EveryTranslatedFunctionRuns) {
    const Runs& r = runs();
    ASSERT_TRUE(r.nativeOk) << r.nativeError;
    std::set<std::pair<int, uint32_t>> entered;
    for (const FunctionCall& call : r.native.trace) entered.insert({call.overlay, call.address});
    std::set<uint32_t> enteredAnywhere;
    for (const auto& [overlay, address] : entered) enteredAnywhere.insert(address);
    for (const ee::Module* module : ee::modules()) {
        if (!gameProfile(*module)) continue;
        const bool main = std::string(module->name) == "main";
        const int overlay = main ? -1 : module->name[4] - '0';
        for (size_t i = 0; i < module->count; ++i) {
            const uint32_t address = module->functions[i].address;
            const bool ran = main ? enteredAnywhere.count(address) > 0 : entered.count({overlay, address}) > 0;
            EXPECT_TRUE(ran) << module->name << " " << module->functions[i].name << " at " << hex(address);
        }
    }
}

}  // namespace
}  // namespace verdax::demo::test
