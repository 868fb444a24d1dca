// The host reference the demo game compares its runs with is what demo_reference writes from today's sources.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace verdax::testing {
namespace {

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(HostReference, TheCommittedHeaderIsWhatTheHostBuildGivesNow) {
    const std::filesystem::path written = std::filesystem::path(VERDAX_BUILD_DIR) / "demo_game_host_reference.h";
    std::filesystem::remove(written);
    const std::string command = std::string(VERDAX_BUILD_DIR "/demo_reference ") + written.string() + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(readText(written), readText(std::filesystem::path(VERDAX_SOURCE_DIR) / "demo/app/src/host_reference.h"))
        << "demo/app/src/host_reference.h is out of date: build/demo_reference demo/app/src/host_reference.h";
}

}  // namespace
}  // namespace verdax::testing
