#include "setup/cache/build_ready.h"

#include <fstream>

#include "setup/cache/cache_key.h"
#include "setup/cache/package_identity.h"

namespace verdax::setup {

namespace {

bool firstLine(const std::filesystem::path& file, std::string& line) {
    std::ifstream in(file, std::ios::binary);
    return in && std::getline(in, line);
}

}  // namespace

bool buildReady(const std::filesystem::path& root, const std::filesystem::path& buildDir,
                const std::string& expectedBuildId, std::string& error) {
    std::string builtFrom;
    if (!firstLine(buildDir / kBuiltFromName, builtFrom) || builtFrom.empty() || builtFrom != expectedBuildId)
        return false;
    std::string recorded;
    if (!firstLine(buildDir / kReadyRecordName, recorded) || !detail::isDigestText(recorded)) return false;
    // Reads every file of the release: only a release whose content is unchanged counts as built.
    std::string identity = packageIdentity(root, error);
    return !identity.empty() && identity == recorded;
}

}  // namespace verdax::setup
