/*
 * Fills the hooks layer with placeholders for the disc calls and the window, while the identity,
 * record, file and process calls forward to their setup functions. Each disc placeholder either
 * returns an empty or fixed value or fails with a "not supported yet" message, so no disc is
 * found, opened, identified, copied or marked installed through them. The window is reported
 * unavailable, and running the wizard prints a message to standard error and fails.
 */
#include "setup/run_hooks.h"

#include <cstdio>

#include "setup/atomic_write.h"
#include "setup/build_ready.h"
#include "setup/build_root.h"
#include "setup/cache_key.h"
#include "setup/package_identity.h"
#include "setup/process.h"
#include "setup/run.h"

// Each body reaches one function of another layer. Until that layer exists, the body fails with a
// message saying what is missing, so a run never passes a step that did not happen.

namespace verdax::setup::hooks {

namespace fs = std::filesystem;

// An empty table, so the run sees no supported discs.
std::span<const DiscSpec> supportedDiscTable() { return {}; }

const DiscSpec* discEntry(std::span<const DiscSpec> table, std::size_t index) {
    (void)table;
    (void)index;
    // Null for every index, which agrees with the empty table above.
    return nullptr;
}

DiscSummary describeDisc(const DiscSpec& disc) {
    (void)disc;
    // The same fixed summary for every disc, with 0 bytes.
    return {"an unsupported disc", "unsupported", 0};
}

bool discInstalled(const fs::path& dataDir, const DiscSpec& disc) {
    (void)dataDir;
    (void)disc;
    // Every disc counts as not installed.
    return false;
}

std::shared_ptr<IsoImage> openIsoImage(const fs::path& path, std::string& error) {
    (void)path;
    error = "disc images are not supported yet";
    return nullptr;
}

void closeIsoImage(IsoImage& image) { (void)image; }

const DiscSpec* identifyDisc(IsoImage& image, const DiscSpec& expected, std::string& error) {
    (void)image;
    (void)expected;
    error = "identifying discs is not supported yet";
    return nullptr;
}

// Because describeDisc gives every disc the folder "unsupported", a data folder "/d" always yields
// "/d/game/unsupported".
fs::path discFolder(const fs::path& dataDir, const DiscSpec& disc) { return dataDir / "game" / describeDisc(disc).folder; }

bool extractDisc(IsoImage& image, const DiscSpec& disc, const fs::path& destination,
                 const std::function<bool(const std::string&, std::uint64_t)>& progress, std::string& error) {
    (void)image;
    (void)disc;
    (void)destination;
    (void)progress;
    error = "copying disc files is not supported yet";
    return false;
}

bool writeInstallMarker(const fs::path& dataDir, const DiscSpec& disc, std::string& error) {
    (void)dataDir;
    (void)disc;
    error = "install markers are not supported yet";
    return false;
}

// The identity, record, file and process calls from here on forward their arguments unchanged and
// return the setup function's result.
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

// Each step sets `error` to name the missing work and returns false; its arguments go unused.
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

// Always false, the counterpart of runWizardWindow failing below.
bool windowAvailable() { return false; }

bool runWizardWindow(const WizardConfig& config) {
    (void)config;
    // Writes its message to standard error itself, since the result is only a bool with no error
    // string.
    std::fprintf(stderr, "verdax_setup: the setup window is not built yet\n");
    return false;
}

}  // namespace verdax::setup::hooks
