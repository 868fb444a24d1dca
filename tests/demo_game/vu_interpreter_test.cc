// The VU interpreter the game's conformance part trusts agrees with the host reference's code for the programs the
// scenes run: two oracles written apart, one from the instruction descriptions, one from the programs' listings.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "demo/reference/host_vu.h"
#include "demo/vu/demo_vu.h"
#include "vu_interpreter.h"
#include "vu_work.h"

namespace verdax::testing {
namespace {

using namespace verdax::game;

std::vector<uint8_t> taskImage(const VuTask& task) {
    for (const demo::vu::DemoImage& image : demo::vu::vuDemo().images)
        if (image.vu0 == task.vu0 && image.prefix == task.keyPrefix) return demo::vu::completeImage(image);
    return {};
}

TEST(VuInterpreter, ComputesWhatTheHostCodeOfEverySceneProgramComputes) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-40.0f, 40.0f);
    for (int t = 0; t < kVuTaskCount; ++t) {
        const VuTask& task = vuTask(t);
        const std::vector<uint8_t> image = taskImage(task);
        ASSERT_FALSE(image.empty()) << task.name;
        const DataWindow d = task.vu0 ? vu0Window(task.window) : vu1Window(task.window);
        for (uint32_t count : {1u, 5u, 12u}) {
            std::vector<uint8_t> data(task.vu0 ? kVu0DataSize : kVu1DataSize, 0);
            for (uint32_t q = d.input; q < d.constants + 16 && q < data.size() / 16; ++q) {
                const float v[4] = {value(random), value(random), value(random), value(random)};
                putVector(data.data(), q, v);
            }
            const uint32_t header[4] = {count, 0, 0, 0};
            putWords(data.data(), d.header, header);
            std::vector<uint8_t> host = data, interpreted = data;

            reference::HostVu hostVu;
            std::string error;
            ASSERT_TRUE(hostVu.run(t, host.data(), error)) << task.name << ": " << error;
            VuMachine m;
            m.vf[0][3] = 1.0f;
            m.pc = task.pc;
            ASSERT_TRUE(interpretVu(m, image.data(), image.size(), interpreted.data(), task.vu0, ~0u, error))
                << task.name << ": " << error;
            for (size_t at = 0; at < host.size(); at += 4)
                ASSERT_EQ(std::memcmp(host.data() + at, interpreted.data() + at, 4), 0)
                    << task.name << ", " << count << " elements: data memory differs at byte " << at;
        }
    }
}

TEST(VuInterpreter, RefusesWhatItDoesNotKnowAndProgramsThatDoNotEnd) {
    std::vector<uint8_t> image(4096, 0);
    const uint32_t unknownLower = 0x7Fu << 25, nopUpper = 0x000002FFu;  // opcode 0x7F has no instruction
    std::memcpy(image.data(), &unknownLower, 4);
    std::memcpy(image.data() + 4, &nopUpper, 4);
    std::vector<uint8_t> data(kVu0DataSize, 0);
    VuMachine m;
    std::string error;
    EXPECT_FALSE(interpretVu(m, image.data(), image.size(), data.data(), true, ~0u, error));
    EXPECT_NE(error.find("unknown lower operation"), std::string::npos) << error;

    // B to itself with a NOP pair in its delay slot: never reaches an E bit.
    const uint32_t branchToSelf = 0x20u << 25 | (0x7FFu & static_cast<uint32_t>(-1)), nopLower = 0x8000033Cu;
    std::memcpy(image.data(), &branchToSelf, 4);
    std::memcpy(image.data() + 8, &nopLower, 4);
    std::memcpy(image.data() + 12, &nopUpper, 4);
    m = VuMachine{};
    error.clear();
    EXPECT_FALSE(interpretVu(m, image.data(), image.size(), data.data(), true, ~0u, error));
    EXPECT_NE(error.find("did not end"), std::string::npos) << error;
}

}  // namespace
}  // namespace verdax::testing
