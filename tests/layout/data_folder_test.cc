// The map of the data folder: players' installs, caches and builds sit at these places, so a rename here
// would make every existing install look absent.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "setup/disc/disc.h"
#include "setup/layout/data_folder.h"
#include "setup/layout/setup_options.h"

namespace verdax::setup {
namespace {

namespace fs = std::filesystem;

TEST(DataFolderMap, NamesEveryEntryBelowItsRoot) {
    // Every expected path sits below the "/data" root given here.
    const DataFolder data{"/data"};
    // Each case pairs a path from the map with its exact text. discFolder and markerPath take the
    // games folder and a supported disc, so the base disc's folder and the expansion's marker sit
    // directly in /data/game.
    const struct {
        fs::path named;
        const char* expected;
    } cases[] = {
        {data.lock(), "/data/setup.lock"},
        {data.games(), "/data/game"},
        {data.installedGame(), "/data/game/verdax"},
        {discFolder(data.games(), supportedDiscs[baseDiscIndex]), "/data/game/verd"},
        {markerPath(data.games(), supportedDiscs[expansionDiscIndex]), "/data/game/verdax.verified"},
        {data.builder(), "/data/builder"},
        {data.workFolder("vu1"), "/data/build-setup/vu1"},
        {data.generationRecord("main"), "/data/cache/generation/main.record"},
        {data.generatedRoot(), "/data/recomp"},
        {data.generated(), "/data/recomp/verdax"},
        {data.build(), "/data/build"},
        {data.logs(), "/data/logs"},
    };
    // The paths are compared as fs::path values, so the platform's separators are used on both
    // sides.
    for (const auto& c : cases) EXPECT_EQ(c.named, fs::path(c.expected));
}

TEST(DataFolderMap, TheReleaseStandsInWithoutADataFolder) {
    SetupOptions options;
    // With only the release root set, dataFolder falls back to that root and the build folder is
    // app/build inside the release.
    options.layout.root = "/release";
    EXPECT_EQ(dataFolder(options).root, fs::path("/release"));
    EXPECT_EQ(options.effectiveBuildDir(), fs::path("/release/app/build"));
    // Once dataDir is set, the root, the build folder and the logs all move below it.
    options.dataDir = "/data";
    EXPECT_EQ(dataFolder(options).root, fs::path("/data"));
    EXPECT_EQ(options.effectiveBuildDir(), fs::path("/data/build"));
    EXPECT_EQ(options.effectiveLogDir(), fs::path("/data/logs"));
}

}  // namespace
}  // namespace verdax::setup
