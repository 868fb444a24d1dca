/*
 * Stages the builder copy: four release folders are mirrored into the data folder's builder
 * folder, then the release identifier is written there through atomicWrite, only when it differs.
 */
#include "setup/layout/build_root.h"
#include "setup/files/utf8_path.h"

#include "setup/files/atomic_write.h"
#include "fileio/read_file.h"
#include "setup/layout/data_folder.h"

namespace fs = std::filesystem;

namespace verdax::setup {

namespace {

// The whole file; a missing file reads as empty.
bool readWhole(const fs::path& file, std::string& content, std::string& error) {
    content.clear();
    std::error_code ec;
    // Only a missing file reads as empty; a failing status check falls through to the read and its
    // error.
    if (fs::symlink_status(file, ec).type() == fs::file_type::not_found) return true;
    if (readWholeFile(file, content)) return true;
    error = "cannot read " + utf8(file);
    return false;
}

}  // namespace

bool prepareBuildRoot(const fs::path& root, const fs::path& dataDir, fs::path& buildRoot, std::string& error,
                      const SyncProgress& progress) {
    buildRoot = DataFolder{dataDir}.builder();
    for (const char* name : {"app", "external", "recomp", "tools"})
        if (!syncDirectory(root / name, buildRoot / name, error, true, progress)) return false;

    std::string released;
    std::string staged;
    if (!readWhole(root / "BUILD_ID", released, error) || !readWhole(buildRoot / "BUILD_ID", staged, error))
        return false;
    // Equal identifiers, both files missing included, leave the staged file and its time
    // untouched.
    if (released == staged) return true;
    return atomicWrite(buildRoot / "BUILD_ID", released, error);
}

}  // namespace verdax::setup
