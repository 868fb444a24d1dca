#include "setup/files/atomic_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "timing/timing.h"

namespace verdax::setup {

namespace {

bool writeAll(int fd, std::string_view content) {
    while (!content.empty()) {
        ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// 0, or the system's error number.
int writeTemporary(const std::filesystem::path& temporary, std::string_view content) {
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    // The data must be on disk before the rename makes it visible, or a crash could leave an empty
    // file under the final name.
    int code = writeAll(fd, content) && ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && code == 0) code = errno;
    return code;
}

// A rename is durable only once the folder entry itself is written.
int syncFolder(const std::filesystem::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

}  // namespace

bool atomicWrite(const std::filesystem::path& file, std::string_view content, std::string& error) {
    std::filesystem::path temporary;
    try {
        const std::filesystem::path folder = file.parent_path();
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::create_directories(folder, ignored);

        temporary = file;
        temporary += ".tmp-" + kelvane::timing::newRunId();
        if (int code = writeTemporary(temporary, content)) {
            ::unlink(temporary.c_str());
            // A full disk or a read-only folder must be told apart, and the file named.
            error = "writing generation metadata failed: " + file.string() + " (error " + std::to_string(code) + ")";
            return false;
        }
        if (::rename(temporary.c_str(), file.c_str()) != 0) {
            int code = errno;
            ::unlink(temporary.c_str());
            error = "publishing generation metadata failed (error " + std::to_string(code) + ")";
            return false;
        }
        if (int code = syncFolder(folder)) {
            error = "publishing generation metadata failed (error " + std::to_string(code) + ")";
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        if (!temporary.empty()) ::unlink(temporary.c_str());
        error = e.what();
        return false;
    }
}

}  // namespace verdax::setup
