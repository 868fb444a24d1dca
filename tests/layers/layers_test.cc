// The folders of setup/ depend on each other one way: files, process <- disc, cache <- layout <- the
// steps <- run <- console, window <- the entry. The libraries' links enforce it for code; this reads
// every include of every file so that a header-only shortcut the linker cannot see fails too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

const fs::path kSetup = fs::path(VERDAX_SOURCE_DIR) / "setup";

// What each folder may include of the others; "" is the entry at the top of setup/.
const std::map<std::string, std::set<std::string>> kMayUse = {
    {"files", {}},
    {"process", {}},
    {"disc", {"files"}},
    {"cache", {"files", "process"}},
    {"layout", {"files", "process", "disc", "cache"}},
    {"translate", {"files", "process", "disc", "cache", "layout"}},
    {"lift", {"files", "process", "disc", "cache", "layout"}},
    {"native_build", {"files", "process", "disc", "cache", "layout"}},
    {"run", {"files", "process", "disc", "cache", "layout", "translate", "lift", "native_build"}},
    {"console", {"files", "process", "disc", "cache", "layout", "run"}},
    {"window", {"files", "process", "disc", "cache", "layout", "run"}},
    {"", {"files", "process", "disc", "cache", "layout", "run", "console", "window"}},
};

TEST(Layers, EveryIncludePointsDown) {
    static const std::regex include("#include \"setup/(?:([a-z_]+)/)?[^/\"]+\"");
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kSetup)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cc" && extension != ".h")) continue;
        const fs::path relative = entry.path().parent_path().lexically_relative(kSetup);
        const std::string folder = relative == "." ? "" : relative.string();
        const auto allowed = kMayUse.find(folder);
        ASSERT_NE(allowed, kMayUse.end()) << "setup/" << folder << " is not in the table of layers";
        ++files;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            std::smatch match;
            if (!std::regex_search(line, match, include)) continue;
            const std::string used = match[1].str();
            EXPECT_TRUE(used == folder || allowed->second.count(used))
                << entry.path().lexically_relative(kSetup) << " includes " << match[0] << " of a layer above it";
        }
    }
    EXPECT_GT(files, 40);
}

}  // namespace
