#include <exception>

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
    LockHandle lock = lockFile(folder / "setup.lock");
    if (!lock) {
        error = "another setup is using this data directory, or it cannot be locked";
        return nullptr;
    }
    return std::unique_ptr<SetupLease>(new SetupLease(std::move(lock)));
}

}  // namespace verdax::setup
