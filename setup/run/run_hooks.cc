/*
 * Implements the hooks layer for the disc, identity, file and process calls by forwarding each one
 * to the matching setup function, adapting only where the signatures differ. Disc lookups stay
 * bounds-checked, a disc summary is computed by summing its file sizes, and extractDisc converts
 * the caller's two-argument progress function into the disc layer's ExtractCallback. The three
 * step functions take no action: each sets an error naming its step and returns false.
 */
#include "setup/run/run_hooks.h"

#include <cstdio>
#include <cstdlib>

#include "setup/files/atomic_write.h"
#include "setup/cache/build_ready.h"
#include "setup/layout/build_root.h"
#include "setup/cache/cache_key.h"
#include "setup/disc/disc.h"
#include "setup/disc/iso_image.h"
#include "setup/cache/package_identity.h"
#include "setup/process/process.h"
#include "setup/run/run.h"

// Each body reaches one function of another layer. Until that layer exists, the body fails with a
// message saying what is missing, so a run never passes a step that did not happen.

namespace verdax::setup::hooks {

namespace fs = std::filesystem;

std::span<const DiscSpec> supportedDiscTable() { return supportedDiscs; }

const DiscSpec* discEntry(std::span<const DiscSpec> table, std::size_t index) {
    // An index past the end gives null instead of reading out of range: with three entries, index
    // 2 is the last one and index 3 returns nullptr.
    return index < table.size() ? &table[index] : nullptr;
}

DiscSummary describeDisc(const DiscSpec& disc) {
    DiscSummary summary{disc.title, disc.folder, 0};
    // bytes starts at 0 and adds each file's size, so a disc with files of 100 and 50 bytes
    // reports 150.
    for (const DiscFile& file : discFiles(disc)) summary.bytes += file.size;
    return summary;
}

bool discInstalled(const fs::path& dataDir, const DiscSpec& disc) {
    return installState(dataDir, disc) == InstallState::Installed;
}

std::shared_ptr<IsoImage> openIsoImage(const fs::path& path, std::string& error) {
    auto image = std::make_shared<IsoImage>();
    // On failure the new image is dropped and null returned, with `error` as the image's open left
    // it.
    if (!image->open(path, error)) return nullptr;
    return image;
}

void closeIsoImage(IsoImage& image) { image.close(); }

const DiscSpec* identifyDisc(IsoImage& image, const DiscSpec& expected, std::string& error) {
    // Wraps `expected` in a one-entry table so only that disc is checked against the image.
    return setup::identifyDisc(image, std::span(&expected, 1), error);
}

fs::path discFolder(const fs::path& dataDir, const DiscSpec& disc) { return setup::discFolder(dataDir, disc); }

bool extractDisc(IsoImage& image, const DiscSpec& disc, const fs::path& destination,
                 const std::function<bool(const std::string&, std::uint64_t)>& progress, std::string& error) {
    ExtractCallback callback;
    // Left empty when the caller gave no function; otherwise the lambda forwards the current file
    // and bytes done and returns the caller's answer, so false cancels. Capturing `progress` by
    // reference holds because the callback is used only during this call.
    if (progress)
        callback = [&progress](const ExtractProgress& state) { return progress(state.file, state.doneBytes); };
    return setup::extractDisc(image, disc, destination, callback, error);
}

bool writeInstallMarker(const fs::path& dataDir, const DiscSpec& disc, std::string& error) {
    return setup::writeInstallMarker(dataDir, disc, error);
}

std::string packageIdentity(const fs::path& root, std::string& error) { return setup::packageIdentity(root, error); }

std::string vuProducerIdentity() { return setup::vuProducerIdentity(); }

bool buildReady(const fs::path& root, const fs::path& buildDir, const std::string& buildId, std::string& error) {
    return setup::buildReady(root, buildDir, buildId, error);
}

bool atomicWrite(const fs::path& path, const std::string& content, std::string& error) {
    return setup::atomicWrite(path, content, error);
}

bool prepareBuildRoot(const fs::path& root, const fs::path& dataDir, fs::path& buildRoot, std::string& error,
                      const std::function<bool(std::uint64_t, std::uint64_t)>& progress) {
    return setup::prepareBuildRoot(root, dataDir, buildRoot, error, progress);
}

bool launchDetached(const fs::path& executable, const std::vector<std::string>& arguments, const fs::path& workingDir,
                    std::string& error) {
    return setup::launchDetached(executable, arguments, workingDir, error);
}

bool translateGame(const SetupOptions& options, StepContext& context, std::string& error) {
    (void)options;
    (void)context;
    error = "translating the game code is not supported yet";
    return false;
}

bool translateVu(const SetupOptions& options, StepContext& context, std::string& error) {
    (void)options;
    (void)context;
    error = "translating the VU1 code is not supported yet";
    return false;
}

bool compileGame(const SetupOptions& options, StepContext& context, fs::path& game, std::string& error) {
    (void)options;
    (void)context;
    (void)game;
    error = "compiling the game is not supported yet";
    return false;
}

}  // namespace verdax::setup::hooks
