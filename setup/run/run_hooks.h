#pragma once

// The run engine and the entry reach the disc, cache, process and window layers only through these
// functions, one per call, so each layer wires itself in by editing its own body in run_hooks.cc.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "setup/layout/setup_options.h"

namespace verdax::setup {

class IsoImage;  // setup/iso_image.h
class StepContext;

namespace hooks {

// What the run needs to know of one supported disc.
struct DiscSummary {
    std::string title;
    std::string folder;       // folder word: the files go to game/<folder>
    std::uint64_t bytes = 0;  // sum of the sizes of its files
};

// Discs (setup/disc.h, setup/iso_image.h).
std::span<const DiscSpec> supportedDiscTable();
const DiscSpec* discEntry(std::span<const DiscSpec> table, std::size_t index);  // null past the end
DiscSummary describeDisc(const DiscSpec& disc);
bool discInstalled(const std::filesystem::path& dataDir, const DiscSpec& disc);  // installState: installed
std::shared_ptr<IsoImage> openIsoImage(const std::filesystem::path& path, std::string& error);
void closeIsoImage(IsoImage& image);
const DiscSpec* identifyDisc(IsoImage& image, const DiscSpec& expected, std::string& error);
std::filesystem::path discFolder(const std::filesystem::path& dataDir, const DiscSpec& disc);
// `progress` receives the current file and the bytes done so far of this disc; false cancels.
bool extractDisc(IsoImage& image, const DiscSpec& disc, const std::filesystem::path& destination,
                 const std::function<bool(const std::string& file, std::uint64_t doneBytes)>& progress,
                 std::string& error);
bool writeInstallMarker(const std::filesystem::path& dataDir, const DiscSpec& disc, std::string& error);

// Identities and records (setup/cache_key.h, setup/build_records.h).
std::string packageIdentity(const std::filesystem::path& root, std::string& error);  // "" on failure
std::string vuProducerIdentity();
bool buildReady(const std::filesystem::path& root, const std::filesystem::path& buildDir, const std::string& buildId,
                std::string& error);

// Files and processes (setup/atomic_write.h, setup/process.h, prepareBuildRoot).
bool atomicWrite(const std::filesystem::path& path, const std::string& content, std::string& error);
// `progress` receives files done and in all; false cancels.
bool prepareBuildRoot(const std::filesystem::path& root, const std::filesystem::path& dataDir,
                      std::filesystem::path& buildRoot, std::string& error,
                      const std::function<bool(std::uint64_t done, std::uint64_t total)>& progress);
bool launchDetached(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                    const std::filesystem::path& workingDir, std::string& error);

// The three step functions of defaultSetupSteps.
bool translateGame(const SetupOptions& options, StepContext& context, std::string& error);
bool translateVu(const SetupOptions& options, StepContext& context, std::string& error);
bool compileGame(const SetupOptions& options, StepContext& context, std::filesystem::path& game, std::string& error);

}  // namespace hooks
}  // namespace verdax::setup
