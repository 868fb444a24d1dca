#include <windows.h>

#include "setup/run/run.h"

namespace verdax::setup {

struct SetupLease::Lock {
    HANDLE handle;
};

void SetupLease::Unlock::operator()(Lock* lock) const {
    CloseHandle(lock->handle);
    delete lock;
}

SetupLease::LockHandle SetupLease::lockFile(const std::filesystem::path& file, int& code) {
    // Share mode 0: while this handle is open nobody else, in this process or another, can open the file.
    // Not inheritable, so the tools and the game a run starts do not keep the data folder locked.
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A sharing violation is another holder; anything else (a read-only or full folder) is told apart.
        code = error == ERROR_SHARING_VIOLATION ? 0 : static_cast<int>(error);
        return nullptr;
    }
    return LockHandle(new Lock{handle});
}

}  // namespace verdax::setup
