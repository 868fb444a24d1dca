#include "setup/run/run_effects.h"

#include "setup/cache/package_identity.h"
#include "setup/files/atomic_write.h"
#include "setup/layout/build_root.h"

namespace verdax::setup {

namespace fs = std::filesystem;

bool RealRunEffects::discInstalled(const fs::path& dataDir, const DiscSpec& disc) {
    return installState(dataDir, disc) == InstallState::Installed;
}

std::unique_ptr<IsoImage> RealRunEffects::openImage(const fs::path& path, std::string& error) {
    auto image = std::make_unique<IsoImage>();
    if (!image->open(path, error)) return nullptr;
    return image;
}

const DiscSpec* RealRunEffects::identifyDisc(IsoImage& image, const DiscSpec& expected, std::string& error) {
    return setup::identifyDisc(image, std::span(&expected, 1), error);
}

bool RealRunEffects::extractDisc(IsoImage& image, const DiscSpec& disc, const fs::path& destination,
                                 const ExtractCallback& progress, std::string& error) {
    return setup::extractDisc(image, disc, destination, progress, error);
}

void RealRunEffects::closeImage(IsoImage& image) { image.close(); }

bool RealRunEffects::writeInstallMarker(const fs::path& dataDir, const DiscSpec& disc, std::string& error) {
    return setup::writeInstallMarker(dataDir, disc, error);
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
    static RealRunEffects effects;
    return effects;
}

}  // namespace verdax::setup
