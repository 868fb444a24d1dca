#include "setup/cache/build_ready.h"

#include "setup/cache/cache_key.h"
#include "setup/cache/package_identity.h"
#include "fileio/read_file.h"

namespace verdax::setup {

namespace {

// The record's first line exactly as written. Records are this program's own output, so a stray CR
// there is not forgiven as it is in the release's BUILD_ID: such a record does not match.
bool recordLine(const std::filesystem::path& file, std::string& line) {
    std::string text;
    if (!readWholeFile(file, text) || text.empty()) return false;
    line = text.substr(0, text.find('\n'));
    return true;
}

}  // namespace

bool buildReady(const std::filesystem::path& root, const std::filesystem::path& buildDir,
                const std::string& expectedBuildId, std::string& error) {
    std::string builtFrom;
    if (!recordLine(buildDir / kBuiltFromName, builtFrom) || builtFrom.empty() || builtFrom != expectedBuildId)
        return false;
    std::string recorded;
    if (!recordLine(buildDir / kReadyRecordName, recorded) || !detail::isDigestText(recorded)) return false;
    // Reads every file of the release: only a release whose content is unchanged counts as built.
    std::string identity = packageIdentity(root, error);
    return !identity.empty() && identity == recorded;
}

}  // namespace verdax::setup
