/*
 * Writes a file all or nothing: the content goes durably to a temporary beside the target, which
 * then replaces the target through the platform's durable move. Either failure removes the
 * temporary and reports the system error number.
 */
#include "setup/files/atomic_write.h"

#include <exception>
#include <system_error>

#include "setup/files/utf8_path.h"
#include "timing/timing.h"

namespace verdax::setup {

namespace {

void removeQuietly(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

}  // namespace

bool atomicWrite(const std::filesystem::path& file, std::string_view content, std::string& error) {
    std::filesystem::path temporary;
    try {
        const std::filesystem::path folder = file.parent_path();
        std::error_code ignored;
        // A failure here is left to show up in the write below.
        if (!folder.empty()) std::filesystem::create_directories(folder, ignored);

        // The temporary is named from the target's own path, so it stays in the same folder and on
        // the same file system for the replacement.
        temporary = file;
        temporary += ".tmp-" + kelvane::timing::newRunId();
        if (int code = detail::writeDurably(temporary, content)) {
            removeQuietly(temporary);
            // A full disk or a read-only folder must be told apart, and the file named.
            error = "writing generation metadata failed: " + utf8(file) + " (error " + std::to_string(code) + ")";
            return false;
        }
        if (int code = detail::replaceDurably(temporary, file)) {
            removeQuietly(temporary);
            error = "publishing generation metadata failed (error " + std::to_string(code) + ")";
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        if (!temporary.empty()) removeQuietly(temporary);
        error = e.what();
        return false;
    }
}

}  // namespace verdax::setup
