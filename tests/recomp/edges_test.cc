// The corner cases of the translation (fixtures/edges.s), each function run translated and in Unicorn from the same
// state: a branch into a delay slot, running off a function's end, conditional calls and tail calls, calls through
// a register, unaligned words, and the exceptions that end a run.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "tests/recomp/function_trace.h"
#include "tests/recomp/game_machine.h"

namespace verdax::demo::test {
namespace {

constexpr uint32_t kCode = 0x00300000, kData = 0x00310000;

uint32_t entryOf(const char* name) {
    for (const ee::Module* module : ee::modules())
        if (std::string(module->name) == "edges")
            for (size_t i = 0; i < module->count; ++i)
                if (std::string(module->functions[i].name) == name) return module->functions[i].address;
    ADD_FAILURE() << "no function " << name;
    return 0;
}

Launch edgeLaunch(const char* function, std::initializer_list<uint32_t> arguments) {
    std::ifstream in(std::string(VERDAX_TEST_DATA_DIR) + "/fixtures/edges.bin", std::ios::binary);
    Launch launch;
    launch.images.push_back({kCode, {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}});
    std::vector<uint8_t> data(256);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    launch.images.push_back({kData, data});
    launch.entry = entryOf(function);
    std::copy(arguments.begin(), arguments.end(), launch.arguments);
    launch.watched = {"edges"};
    return launch;
}

struct Case {
    const char* function;
    std::initializer_list<uint32_t> arguments;
    uint32_t v0;        // what the function answers, when it returns
    const char* fault;  // the instruction that raises an exception instead, by its address in edges.s
    uint32_t faultPc;
};

TEST(Edges, TranslatedFunctionsRunAsUnicornRunsThem) {
    const uint32_t runsOn = entryOf("runs_on");
    const Case cases[] = {
        {"into_delay_slot", {1}, 105, nullptr, 0},
        {"into_delay_slot", {0}, 5, nullptr, 0},
        {"runs_on", {10}, 17, nullptr, 0},
        {"tail_when_positive", {6}, 16, nullptr, 0},
        {"tail_when_positive", {0}, 0xFFFFFFFFu, nullptr, 0},
        {"call_when_not_negative", {3}, 7, nullptr, 0},
        {"call_when_not_negative", {static_cast<uint32_t>(-3)}, static_cast<uint32_t>(-4), nullptr, 0},
        {"call_through_register", {5, runsOn}, 23, nullptr, 0},
        {"unaligned_copy", {kData + 1, kData + 0x42}, 0x1D160F08u, nullptr, 0},
        {"checked_add", {40, 2}, 42, nullptr, 0},
        {"checked_add", {0x7FFFFFFF, 1}, 0, "add", 0x003000B4},
        {"load_word", {kData + 4}, 0x322B241Du, nullptr, 0},
        {"load_word", {kData + 2}, 0, "lw", 0x003000B8},
        {"divide", {100, 7}, 14, nullptr, 0},
        {"divide", {100, 0}, 0, "break", 0x003000CC},
    };
    std::set<uint32_t> entered;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + std::to_string(*c.arguments.begin()));
        const Launch launch = edgeLaunch(c.function, c.arguments);
        GameRun native, unicorn;
        std::string error;
        ASSERT_TRUE(runNative(launch, native, error)) << error;
        ASSERT_TRUE(runUnicorn(launch, unicorn, error)) << error;
        EXPECT_EQ(native.faulted, c.fault != nullptr) << native.faultText;
        EXPECT_EQ(unicorn.faulted, c.fault != nullptr) << unicorn.faultText;
        if (c.fault) {
            EXPECT_EQ(native.faultPc, c.faultPc) << c.fault;
            EXPECT_EQ(unicorn.faultPc, c.faultPc) << c.fault;
            continue;
        }
        EXPECT_EQ(native.gpr[2], c.v0);
        for (int r = 1; r < 32; ++r) EXPECT_EQ(native.gpr[r], unicorn.gpr[r]) << "r" << r;
        EXPECT_EQ(native.hi, unicorn.hi);
        EXPECT_EQ(native.lo, unicorn.lo);
        EXPECT_TRUE(native.ram == unicorn.ram) << "RAM differs";
        EXPECT_EQ(native.trace, unicorn.trace);
        for (const FunctionCall& call : native.trace) entered.insert(call.address);
    }
    // Every function of the fixture ran to its end at least once (the three that fault also return in a case).
    for (const char* name : {"into_delay_slot", "runs_on", "add_four", "tail_when_positive", "call_when_not_negative",
                             "call_through_register", "unaligned_copy", "checked_add", "load_word", "divide"}) {
        EXPECT_TRUE(entered.count(entryOf(name))) << name << " never ran";
    }
}

}  // namespace
}  // namespace verdax::demo::test
