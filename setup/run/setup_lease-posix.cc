#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "setup/run/run.h"

namespace verdax::setup {

namespace {

constexpr const char* kLeaseRefused = "another setup is using this data directory, or it cannot be locked";

}  // namespace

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
    // Close on exec: the tools and the game a run starts must not keep the data folder locked.
    const std::filesystem::path lockFile = folder / "setup.lock";
    int handle = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (handle < 0) {
        // Not a second setup (that one would hold the lock, not the file): a read-only or full folder
        // must say so, or the player looks for a setup that is not running.
        error = std::string(kLeaseRefused) + " (" + lockFile.string() + ": error " + std::to_string(errno) + ")";
        return nullptr;
    }
    // flock locks belong to the open file, so a second lease fails in this process as in another.
    int result;
    do {
        result = ::flock(handle, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int code = errno;
        ::close(handle);
        error = kLeaseRefused;
        if (code != EWOULDBLOCK) error += " (" + lockFile.string() + ": error " + std::to_string(code) + ")";
        return nullptr;
    }
    return std::unique_ptr<SetupLease>(new SetupLease(handle));
}

SetupLease::~SetupLease() { ::close(handle_); }

}  // namespace verdax::setup
