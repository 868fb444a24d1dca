#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstring>

#include "fileio/open_file.h"

namespace verdax {

// Through CreateFileW rather than _wfopen, to share the file for deletion too: a record being read here
// must not stop atomicWrite from replacing it (MoveFileExW fails on a file open without that sharing).
FileHandle openFile(const std::filesystem::path& file, const char* mode) {
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    int flags = _O_BINARY | _O_RDONLY;
    if (mode[0] == 'w') {
        access = GENERIC_WRITE;
        disposition = CREATE_ALWAYS;
        flags = _O_BINARY | _O_WRONLY;
    } else if (mode[0] == 'a') {
        access = FILE_APPEND_DATA;
        disposition = OPEN_ALWAYS;
        flags = _O_BINARY | _O_WRONLY | _O_APPEND;
    }
    if (std::strchr(mode, '+')) {
        access |= GENERIC_READ | GENERIC_WRITE;
        flags = (flags & ~(_O_RDONLY | _O_WRONLY)) | _O_RDWR;
    }
    if (!std::strchr(mode, 'b')) flags = (flags & ~_O_BINARY) | _O_TEXT;
    HANDLE handle = CreateFileW(file.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (descriptor < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, mode);
    if (!stream) _close(descriptor);
    return FileHandle(stream);
}

}  // namespace verdax
