#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "setup/disc/disc.h"
#include "setup/disc/iso_image.h"
#include "setup/files/sync_directory.h"
#include "setup/layout/layout.h"

namespace verdax::setup {

// What a run does to the world outside itself: it reads disc images and the release, copies files and
// writes markers and records. A run reaches these only through this interface, so tests replace them
// all with one fake; everything else the run uses is a pure function and called directly.
class RunEffects {
public:
    virtual ~RunEffects() = default;

    // The disc's files are in place under its valid marker.
    virtual bool discInstalled(const std::filesystem::path& dataDir, const DiscSpec& disc) = 0;
    // Null with the reason when the file is not a readable disc image.
    virtual std::unique_ptr<IsoImage> openImage(const std::filesystem::path& path, std::string& error) = 0;
    // `expected` when the image is that disc; null with the reasons otherwise.
    virtual const DiscSpec* identifyDisc(IsoImage& image, const DiscSpec& expected, std::string& error) = 0;
    virtual bool extractDisc(IsoImage& image, const DiscSpec& disc, const std::filesystem::path& destination,
                             const ExtractCallback& progress, std::string& error) = 0;
    // Lets go of the image file once its files are copied.
    virtual void closeImage(IsoImage& image) = 0;
    virtual bool writeInstallMarker(const std::filesystem::path& dataDir, const DiscSpec& disc, std::string& error) = 0;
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
    bool discInstalled(const std::filesystem::path& dataDir, const DiscSpec& disc) override;
    std::unique_ptr<IsoImage> openImage(const std::filesystem::path& path, std::string& error) override;
    const DiscSpec* identifyDisc(IsoImage& image, const DiscSpec& expected, std::string& error) override;
    bool extractDisc(IsoImage& image, const DiscSpec& disc, const std::filesystem::path& destination,
                     const ExtractCallback& progress, std::string& error) override;
    void closeImage(IsoImage& image) override;
    bool writeInstallMarker(const std::filesystem::path& dataDir, const DiscSpec& disc, std::string& error) override;
    std::string packageIdentity(const std::filesystem::path& root, std::string& error) override;
    bool prepareBuildRoot(const std::filesystem::path& root, const std::filesystem::path& dataDir,
                          std::filesystem::path& buildRoot, std::string& error, const SyncProgress& progress) override;
    bool findLayout(const std::filesystem::path& root, SetupLayout& layout, std::string& error) override;
    bool atomicWrite(const std::filesystem::path& file, std::string_view content, std::string& error) override;
};

// One shared instance: the real effects hold no state.
RunEffects& realRunEffects();

}  // namespace verdax::setup
