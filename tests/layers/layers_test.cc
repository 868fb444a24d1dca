// The folders of setup/ depend on each other one way: files, process <- disc, cache <- layout <- run <-
// translate, lift, native_build <- steps <- console, window <- the entry. The libraries' links enforce it for
// code, as long as the links themselves point down; this reads every link of setup/'s CMake files and every
// include of every file, so that a link pointing up or a header-only shortcut the linker cannot see fails too.
// Below setup/ sit the folders it builds on (the lifters, the runtime models, timing, SHA-256, file reading), and
// beside them the guest code that the tests and the benchmarks share; none of them may reach up into setup/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kSetup = fs::path(VERDAX_SOURCE_DIR) / "setup";

// The layers from the bottom up; "" is the entry at the top of setup/. A folder may use the folders of
// the layers below its own, and none beside it or above it.
const std::vector<std::vector<std::string>> kLayers = {
    {"files", "process"},
    {"disc", "cache"},
    {"layout"},
    {"run"},
    {"translate", "lift", "native_build"},
    {"steps"},
    {"console", "window"},
    {""},
};

std::map<std::string, int> layerOfFolder() {
    std::map<std::string, int> layers;
    for (int layer = 0; layer < int(kLayers.size()); ++layer)
        for (const std::string& folder : kLayers[layer]) layers[folder] = layer;
    return layers;
}

// The folder of setup/ that holds `path`, "" for the entry's own files.
std::string folderOf(const fs::path& path) {
    const fs::path relative = path.parent_path().lexically_relative(kSetup);
    return relative == "." ? "" : relative.string();
}

std::string text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Layers, EveryFolderHasALayer) {
    const auto layers = layerOfFolder();
    for (const auto& entry : fs::directory_iterator(kSetup)) {
        if (!entry.is_directory()) continue;
        EXPECT_TRUE(layers.count(entry.path().filename().string()))
            << "setup/" << entry.path().filename().string() << " is not in the table of layers";
    }
}

// The libraries of setup/ by the folder that builds them.
const std::map<std::string, std::string> kLibraryFolder = {
    {"verdax_files", "files"},
    {"verdax_process", "process"},
    {"verdax_disc", "disc"},
    {"verdax_cache", "cache"},
    {"verdax_layout", "layout"},
    {"verdax_run", "run"},
    {"verdax_translate", "translate"},
    {"verdax_lift", "lift"},
    {"verdax_native_build", "native_build"},
    {"verdax_steps", "steps"},
    {"verdax_console", "console"},
    {"verdax_window_state", "window"},
    {"verdax_window", "window"},
    {"verdax_entry", ""},
};

TEST(Layers, EveryLinkPointsDown) {
    const auto layers = layerOfFolder();
    static const std::regex call("(verdax_library|target_link_libraries)\\(([^)]*)\\)");
    static const std::regex library("verdax_[a-z0-9_]+");
    int links = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kSetup)) {
        if (!entry.is_regular_file() || entry.path().filename() != "CMakeLists.txt") continue;
        const std::string folder = folderOf(entry.path());
        ASSERT_TRUE(layers.count(folder)) << "setup/" << folder << " is not in the table of layers";
        const std::string cmake = text(entry.path());
        for (std::sregex_iterator found(cmake.begin(), cmake.end(), call), end; found != end; ++found) {
            const std::string arguments = (*found)[2].str();
            std::sregex_iterator name(arguments.begin(), arguments.end(), library), none;
            if (name == none) continue;
            const std::string target = name->str();
            for (++name; name != none; ++name) {
                const auto used = kLibraryFolder.find(name->str());
                if (used == kLibraryFolder.end()) continue;  // a library outside setup/
                ++links;
                if (used->second == folder) continue;
                EXPECT_LT(layers.at(used->second), layers.at(folder))
                    << target << " in setup/" << folder << " links " << name->str() << " of a layer beside or above it";
            }
        }
    }
    EXPECT_GT(links, 30);
}

TEST(Layers, EveryIncludePointsDown) {
    const auto layers = layerOfFolder();
    static const std::regex include("#include \"setup/(?:([a-z_]+)/)?[^/\"]+\"");
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kSetup)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cc" && extension != ".h")) continue;
        const std::string folder = folderOf(entry.path());
        ASSERT_TRUE(layers.count(folder)) << "setup/" << folder << " is not in the table of layers";
        ++files;
        std::istringstream in(text(entry.path()));
        for (std::string line; std::getline(in, line);) {
            std::smatch match;
            if (!std::regex_search(line, match, include)) continue;
            const std::string used = match[1].str();
            if (used == folder) continue;
            const auto usedLayer = layers.find(used);
            ASSERT_NE(usedLayer, layers.end()) << match[0] << " names a folder that is not in the table of layers";
            EXPECT_LT(usedLayer->second, layers.at(folder)) << entry.path().lexically_relative(kSetup) << " includes "
                                                            << match[0] << " of a layer beside or above it";
        }
    }
    EXPECT_GT(files, 60);
}

// The folders below setup/, and what each may use of the project besides itself.
const std::map<std::string, std::vector<std::string>> kBelowSetup = {
    {"fileio", {}},
    {"sha256", {}},
    {"timing", {}},
    {"plx", {}},
    {"vu1lift", {"fileio", "sha256", "release"}},
    {"ioplift", {"fileio", "plx", "release"}},
    // Shared by the tests and the benchmarks: reaching into tests/ from here would link test code into a benchmark.
    {"guests", {"plx"}},
};

TEST(Layers, NothingBelowSetupReachesUp) {
    static const std::regex include("#include \"([a-z0-9_]+)/[^\"]*\"");
    static const std::regex link("(verdax_library|target_link_libraries)\\(([^)]*)\\)");
    static const std::regex library("verdax_[a-z0-9_]+");
    const fs::path source = fs::path(VERDAX_SOURCE_DIR);
    int files = 0;
    for (const auto& [folder, allowed] : kBelowSetup) {
        for (const auto& entry : fs::recursive_directory_iterator(source / folder)) {
            if (!entry.is_regular_file()) continue;
            const std::string name = entry.path().filename().string();
            const std::string extension = entry.path().extension().string();
            const std::string content = text(entry.path());
            const fs::path shown = entry.path().lexically_relative(source);
            if (extension == ".cc" || extension == ".h") {
                ++files;
                for (std::sregex_iterator found(content.begin(), content.end(), include), end; found != end; ++found) {
                    const std::string used = (*found)[1].str();
                    if (used == folder || !fs::is_directory(source / used)) continue;  // its own, or a system header
                    EXPECT_NE(std::find(allowed.begin(), allowed.end(), used), allowed.end())
                        << shown << " includes " << (*found)[0] << " of a folder it may not use";
                }
            } else if (name == "CMakeLists.txt") {
                for (std::sregex_iterator found(content.begin(), content.end(), link), end; found != end; ++found) {
                    const std::string arguments = (*found)[2].str();
                    for (std::sregex_iterator used(arguments.begin(), arguments.end(), library), none; used != none;
                         ++used)
                        EXPECT_FALSE(kLibraryFolder.count(used->str()))
                            << shown << " links " << used->str() << " of setup/";
                }
            }
        }
    }
    EXPECT_GT(files, 20);
}

// Benchmarks time the product, and share guest code with the tests through guests/, never through tests/.
TEST(Layers, BenchmarksUseNoTestCode) {
    const fs::path bench = fs::path(VERDAX_SOURCE_DIR) / "bench";
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(bench)) {
        if (!entry.is_regular_file()) continue;
        const std::string content = text(entry.path());
        ++files;
        EXPECT_EQ(content.find("#include \"tests/"), std::string::npos)
            << entry.path().filename() << " includes a header of tests/";
        if (entry.path().filename() == "CMakeLists.txt") {
            EXPECT_EQ(content.find("/tests/"), std::string::npos) << "bench/CMakeLists.txt builds sources of tests/";
        }
    }
    EXPECT_GT(files, 3);
}

}  // namespace
