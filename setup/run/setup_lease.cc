#include <exception>

#include "setup/files/utf8_path.h"
#include "setup/layout/data_folder.h"
#include "setup/run/run.h"

namespace verdax::setup {

std::unique_ptr<SetupLease> SetupLease::acquire(const std::filesystem::path& folder, std::string& error) {
    if (folder.empty()) {
        error = "player data directory is empty";
        return nullptr;
    }
    try {
        std::filesystem::create_directories(folder);
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
    const std::filesystem::path file = DataFolder{folder}.lock();
    int code = 0;
    LockHandle lock = lockFile(file, code);
    if (!lock) {
        error = "another setup is using this data directory, or it cannot be locked";
        // Not a second setup (that one would hold the lock, not the file): a read-only or full folder
        // must say so, or the player looks for a setup that is not running.
        if (code != 0) error += " (" + utf8(file) + ": error " + std::to_string(code) + ")";
        return nullptr;
    }
    return std::unique_ptr<SetupLease>(new SetupLease(std::move(lock)));
}

}  // namespace verdax::setup
