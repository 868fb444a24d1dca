#include <windows.h>

#include "setup/files/atomic_write.h"

namespace verdax::setup::detail {

int writeDurably(const std::filesystem::path& file, std::string_view content) {
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
    bool ok = true;
    while (ok && !content.empty()) {
        const DWORD piece = content.size() < (1u << 30) ? static_cast<DWORD>(content.size()) : (1u << 30);
        DWORD written = 0;
        ok = WriteFile(handle, content.data(), piece, &written, nullptr) && written > 0;
        if (ok) content.remove_prefix(written);
    }
    // The data must be on disk before the move makes it visible, or a crash could leave an empty
    // file under the final name.
    ok = ok && FlushFileBuffers(handle);
    int code = ok ? 0 : static_cast<int>(GetLastError());
    // A write that took nothing sets no error of its own.
    if (!ok && code == 0) code = ERROR_WRITE_FAULT;
    if (!CloseHandle(handle) && code == 0) code = static_cast<int>(GetLastError());
    return code;
}

// A file another program holds open (a reader, a virus scanner) cannot be replaced until it lets go;
// those holds are short, so the move is tried again for up to two seconds before it fails.
int replaceDurably(const std::filesystem::path& from, const std::filesystem::path& to) {
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
        const DWORD code = GetLastError();
        // Sleep(1) may last a whole timer tick (about 16 ms), so the attempts are counted in 10 ms steps.
        if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) || attempt == 200) return static_cast<int>(code);
        Sleep(10);
    }
}

}  // namespace verdax::setup::detail
