#pragma once

// The player data folder and everything the setup keeps in it, named here once. In a development tree
// (no data folder) the release folder stands in for it. See README.md for the map.

#include <filesystem>
#include <string_view>

namespace verdax::setup {

struct DiscSpec;  // setup/disc/disc.h
struct SetupOptions;

struct DataFolder {
    std::filesystem::path root;

    // Relative to any data folder: the installed discs, the installed files of the expansion disc, and the
    // generated source the game project builds.
    static std::filesystem::path gamesFolder();
    static std::filesystem::path installedGameFolder();
    static std::filesystem::path generatedRootFolder();
    static std::filesystem::path generatedFolder();

    // The lock file of the run that works here.
    std::filesystem::path lock() const { return root / "setup.lock"; }
    // The folder of the installed discs, each in a folder of its own beside its install marker (disc/).
    std::filesystem::path games() const { return root / gamesFolder(); }
    std::filesystem::path installedGame() const { return root / installedGameFolder(); }
    std::filesystem::path generated() const { return root / generatedFolder(); }
    // The folder the game project is told holds generated source ("recomp").
    std::filesystem::path generatedRoot() const { return root / generatedRootFolder(); }
    // The private copy of the release that the steps of a packaged run work on.
    std::filesystem::path builder() const;
    // A generated unit's private work folder and its generation record.
    std::filesystem::path workFolder(std::string_view unit) const;
    std::filesystem::path generationRecord(std::string_view unit) const;
    std::filesystem::path build() const;
    std::filesystem::path logs() const;
};

// The data folder a run works in: the player data folder, or the release folder without one.
DataFolder dataFolder(const SetupOptions& options);

}  // namespace verdax::setup
