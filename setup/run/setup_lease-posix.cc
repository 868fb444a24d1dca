#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "setup/run/run.h"

namespace verdax::setup {

struct SetupLease::Lock {
    int descriptor;
};

void SetupLease::Unlock::operator()(Lock* lock) const {
    ::close(lock->descriptor);
    delete lock;
}

SetupLease::LockHandle SetupLease::lockFile(const std::filesystem::path& file, int& code) {
    // Close on exec: the tools and the game a run starts must not keep the data folder locked.
    int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        code = errno;
        return nullptr;
    }
    LockHandle lock(new Lock{descriptor});
    // flock locks belong to the open file, so a second lease fails in this process as in another.
    int result;
    do {
        result = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        code = errno == EWOULDBLOCK ? 0 : errno;
        lock.reset();
    }
    return lock;
}

}  // namespace verdax::setup
