#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "setup/disc/disc.h"
#include "setup/files/sync_directory.h"
#include "setup/layout/layout.h"

namespace verdax::setup {

// One open disc image. Destroying the reader lets go of the image file.
class DiscReader {
public:
    virtual ~DiscReader() = default;
    // True when the image is the `expected` disc; false with the reasons otherwise.
    virtual bool identify(const DiscSpec& expected, std::string& error) = 0;
    // Copies the disc's files into `destination`, each checked by its digest.
    virtual bool extract(const DiscSpec& disc, const std::filesystem::path& destination,
                         const ExtractCallback& progress, std::string& error) = 0;
};

// What a run does to the world outside itself: it reads disc images and the release, copies files and
// writes markers and records. A run reaches these through this interface, so tests replace them all with
// one fake; the pure functions it uses are called directly.
//
// Around it, on purpose, go the run's own bookkeeping files in the folders it is given: the lease on the lock file
// (platform code with its own seam, and tested on its own), "setup.log" and the timing record (tests read them
// back), the removal of "built-from.txt" and "ready.record" before the run (and of "built-from.txt" again after a
// run that failed), the run's log folder made on the way, and the check that a disc image path names a file at all
// (so a missing file is told apart from an unreadable one). Tests give the run a scratch folder, so a fake would
// only repeat these. The step functions reach their own tools directly; the run only calls them.
class RunEffects {
public:
    virtual ~RunEffects() = default;

    // The disc's files are in place under its valid marker, in `games` (the data folder's installed discs).
    virtual bool discInstalled(const std::filesystem::path& games, const DiscSpec& disc) = 0;
    // Null with the reason when the file is not a readable disc image.
    virtual std::unique_ptr<DiscReader> openDisc(const std::filesystem::path& path, std::string& error) = 0;
    virtual bool writeInstallMarker(const std::filesystem::path& games, const DiscSpec& disc, std::string& error) = 0;
    // "" with the error set when the release cannot be read whole.
    virtual std::string packageIdentity(const std::filesystem::path& root, std::string& error) = 0;
    // Stages the builder copy of the release below `dataDir`; `buildRoot` receives its folder.
    virtual bool prepareBuildRoot(const std::filesystem::path& root, const std::filesystem::path& dataDir,
                                  std::filesystem::path& buildRoot, std::string& error,
                                  const SyncProgress& progress) = 0;
    // Checks a release folder and locates its recompiler and tools.
    virtual bool findLayout(const std::filesystem::path& root, SetupLayout& layout, std::string& error) = 0;
    virtual bool atomicWrite(const std::filesystem::path& file, std::string_view content, std::string& error) = 0;
};

// The program's own functions behind the interface.
class RealRunEffects : public RunEffects {
public:
    bool discInstalled(const std::filesystem::path& games, const DiscSpec& disc) override;
    std::unique_ptr<DiscReader> openDisc(const std::filesystem::path& path, std::string& error) override;
    bool writeInstallMarker(const std::filesystem::path& games, const DiscSpec& disc, std::string& error) override;
    std::string packageIdentity(const std::filesystem::path& root, std::string& error) override;
    bool prepareBuildRoot(const std::filesystem::path& root, const std::filesystem::path& dataDir,
                          std::filesystem::path& buildRoot, std::string& error, const SyncProgress& progress) override;
    bool findLayout(const std::filesystem::path& root, SetupLayout& layout, std::string& error) override;
    bool atomicWrite(const std::filesystem::path& file, std::string_view content, std::string& error) override;
};

// One shared instance: the real effects hold no state.
RunEffects& realRunEffects();

}  // namespace verdax::setup
