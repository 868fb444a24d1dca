/*
 * Gives a run its real outside effects: each RealRunEffects member hands its arguments to the
 * matching setup function and returns that result unchanged. openDisc is the one member that
 * builds something, an IsoDiscReader owning an opened IsoImage, and realRunEffects hands out a
 * single shared instance.
 */
#include "setup/run/run_effects.h"

#include "setup/cache/package_identity.h"
#include "setup/files/atomic_write.h"
#include "setup/layout/build_root.h"

namespace verdax::setup {

namespace fs = std::filesystem;

bool RealRunEffects::discInstalled(const fs::path& games, const DiscSpec& disc) {
    return installState(games, disc) == InstallState::Installed;
}

namespace {

// An image read by the program's ISO 9660 reader.
class IsoDiscReader : public DiscReader {
public:
    bool open(const fs::path& path, std::string& error) { return image_.open(path, error); }

    // Passes a one-entry table holding only `expected`, so a non-null result means the image
    // matched that disc and no other supported disc is tried.
    bool identify(const DiscSpec& expected, std::string& error) override {
        return setup::identifyDisc(image_, std::span(&expected, 1), error) != nullptr;
    }
    bool extract(const DiscSpec& disc, const fs::path& destination, const ExtractCallback& progress,
                 std::string& error) override {
        return setup::extractDisc(image_, disc, destination, progress, error);
    }

private:
    IsoImage image_;
};

}  // namespace

std::unique_ptr<DiscReader> RealRunEffects::openDisc(const fs::path& path, std::string& error) {
    auto reader = std::make_unique<IsoDiscReader>();
    // When opening fails the reader is discarded here and `error` keeps whatever the image's open
    // wrote.
    if (!reader->open(path, error)) return nullptr;
    return reader;
}

bool RealRunEffects::writeInstallMarker(const fs::path& games, const DiscSpec& disc, std::string& error) {
    return setup::writeInstallMarker(games, disc, error);
}

std::string RealRunEffects::packageIdentity(const fs::path& root, std::string& error) {
    return setup::packageIdentity(root, error);
}

bool RealRunEffects::prepareBuildRoot(const fs::path& root, const fs::path& dataDir, fs::path& buildRoot,
                                      std::string& error, const SyncProgress& progress) {
    return setup::prepareBuildRoot(root, dataDir, buildRoot, error, progress);
}

bool RealRunEffects::findLayout(const fs::path& root, SetupLayout& layout, std::string& error) {
    return setup::findLayout(root, runningOnWindows, layout, error);
}

bool RealRunEffects::atomicWrite(const fs::path& file, std::string_view content, std::string& error) {
    return setup::atomicWrite(file, content, error);
}

RunEffects& realRunEffects() {
    // A function-local static is built on the first call only, and C++ makes that first
    // initialization safe across threads.
    static RealRunEffects effects;
    return effects;
}

}  // namespace verdax::setup
