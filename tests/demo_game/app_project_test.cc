// The demo game project refuses to configure without the generated code it exists to build.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "tests/support/test_files.h"

namespace verdax::testing {
namespace {

namespace fs = std::filesystem;

struct Configure {
    int status = -1;
    std::string output;
};

Configure configureApp(const std::string& extra) {
    const fs::path build = fs::path(VERDAX_BUILD_DIR) / "demo_game_app_configure";
    fs::remove_all(build);
    const std::string command = "cmake -S '" + std::string(VERDAX_SOURCE_DIR) + "/demo/app' -B '" + build.string() +
        "' -G Ninja " + extra + " 2>&1";
    Configure result;
    result.output = commandOutput(command, &result.status);
    // CMake wraps its messages: one space for every run of blanks and line ends.
    std::string flat;
    for (char c : result.output)
        if (!std::isspace(static_cast<unsigned char>(c)) || (!flat.empty() && flat.back() != ' '))
            flat += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
    result.output = flat;
    return result;
}

TEST(AppProject, NeedsTheGeneratedCode) {
    const Configure bare = configureApp("");
    EXPECT_NE(bare.status, 0);
    EXPECT_NE(bare.output.find("VERDAX_RECOMP_ROOT is not set"), std::string::npos) << bare.output;

    const fs::path empty = fs::path(VERDAX_BUILD_DIR) / "demo_game_empty_recomp";
    fs::create_directories(empty);
    const Configure nothing = configureApp("-DVERDAX_RECOMP_ROOT='" + empty.string() + "'");
    EXPECT_NE(nothing.status, 0);
    EXPECT_NE(nothing.output.find("no generated code in " + (empty / "verdax" / "output").string()), std::string::npos)
        << nothing.output;
}

}  // namespace
}  // namespace verdax::testing
