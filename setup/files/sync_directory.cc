/*
 * Mirrors one folder tree onto another. syncDirectory checks its arguments and renames the source
 * into place when it may; otherwise it walks the source for files, links and folders, walks the
 * destination for files the source lacks and removes them, prunes empty unneeded folders, creates
 * the needed ones, and passes each source entry to mirrorEntry through parallelFiles. mirrorEntry
 * compares link targets, sizes, bytes and execute bits, and replaces only what differs. Progress
 * reports share one lock; a false answer throws, and the catch turns any exception into the error
 * text.
 */
#include "setup/files/sync_directory.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <unordered_set>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "setup/files/copy_file.h"
#include "setup/files/parallel_files.h"
#include "setup/files/utf8_path.h"

namespace fs = std::filesystem;

namespace verdax::setup {

namespace {

// The error text of each cancellation, and the message of the exception the progress report
// throws.
constexpr const char* kCancelled = "cancelled";
// Only these bits are carried from a source file's mode to an unchanged destination file.
constexpr fs::perms kExecutable = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

// Only these are mirrored entry by entry; folders are made separately, and other kinds are skipped
// by both walks.
bool isLinkOrFile(fs::file_type type) { return type == fs::file_type::regular || type == fs::file_type::symlink; }

// The kind of a walked entry, without following links. The walk already knows it for most entries, so
// this usually costs no status call.
fs::file_type entryType(const fs::directory_entry& entry) {
    // Tested first, because is_regular_file and is_directory follow links: a link to a folder must
    // stay a link.
    if (entry.is_symlink()) return fs::file_type::symlink;
    if (entry.is_regular_file()) return fs::file_type::regular;
    if (entry.is_directory()) return fs::file_type::directory;
    return fs::file_type::unknown;
}

// Both files hold `size` bytes (their sizes were just compared). Unbuffered reads into buffers kept per
// thread: mirroring an unchanged tree of many small files is mostly this comparison.
bool sameBytes(const fs::path& a, const fs::path& b, std::uintmax_t size) {
    constexpr std::size_t kBlock = 65536;
    // Kept per thread across calls, so parallel comparisons share no buffer and each thread
    // allocates once.
    thread_local std::vector<char> left(kBlock);
    thread_local std::vector<char> right(kBlock);
    std::filebuf first;
    std::filebuf second;
    first.pubsetbuf(nullptr, 0);
    second.pubsetbuf(nullptr, 0);
    if (!first.open(a, std::ios::in | std::ios::binary) || !second.open(b, std::ios::in | std::ios::binary))
        return false;
    for (std::uintmax_t remaining = size; remaining > 0;) {
        const auto want = static_cast<std::streamsize>(std::min<std::uintmax_t>(remaining, kBlock));
        // A short read, as from a file that changed since its size was taken, counts as different.
        if (first.sgetn(left.data(), want) != want || second.sgetn(right.data(), want) != want) return false;
        if (!std::equal(left.data(), left.data() + want, right.data())) return false;
        remaining -= static_cast<std::uintmax_t>(want);
    }
    return true;
}

// Brings one destination entry in line with its source entry; false when it already was.
bool mirrorEntry(const fs::path& from, fs::file_type fromType, const fs::path& to, bool keepSource) {
    fs::file_type toType = fs::symlink_status(to).type();

    if (fromType == fs::file_type::symlink && toType == fs::file_type::symlink) {
        if (fs::read_symlink(from) == fs::read_symlink(to)) return false;
        fs::remove(to);
        toType = fs::file_type::not_found;
    }
    if (fromType == fs::file_type::regular && toType == fs::file_type::regular) {
        const std::uintmax_t size = fs::file_size(from);
        if (size == fs::file_size(to) && sameBytes(from, to, size)) {
            // The same bytes without the execute bit still cannot run: a repaired tool must reach the copy.
            const fs::perms fromMode = fs::status(from).permissions();
            const fs::perms toMode = fs::status(to).permissions();
            if ((fromMode & kExecutable) == (toMode & kExecutable)) return false;
            // Only the execute bits change: source 0755 over destination 0644 gives 0755; source
            // 0644 over destination 0775 gives 0664.
            fs::permissions(to, (toMode & ~kExecutable) | (fromMode & kExecutable), fs::perm_options::replace);
            return true;
        }
    }
    // A link in the way would make the copy write through it into whatever it points at.
    if ((fromType != fs::file_type::symlink && toType == fs::file_type::symlink) ||
        toType == fs::file_type::directory) {
        // remove takes a folder only when it is empty and throws otherwise.
        fs::remove(to);
        toType = fs::file_type::not_found;
    }

    if (fromType == fs::file_type::symlink) {
        // copy_symlink does not replace an existing entry, so a file still here is removed first.
        if (toType != fs::file_type::not_found) fs::remove(to);
        fs::copy_symlink(from, to);
        return true;
    }
    std::error_code ec;
    if (!copyFileOver(from, to, ec)) throw fs::filesystem_error("cannot copy file", from, to, ec);
    if (keepSource) fs::permissions(to, fs::perms::owner_write, fs::perm_options::add);
    return true;
}

}  // namespace

bool syncDirectory(const fs::path& source, const fs::path& destination, std::string& error, bool keepSource,
                   const SyncProgress& progress) {
    try {
        std::error_code ec;
        if (!fs::is_directory(source, ec)) {
            error = "source folder is missing: " + utf8(source);
            return false;
        }
        if (fs::exists(destination, ec) && fs::equivalent(source, destination, ec)) {
            error = "cannot synchronize a folder with itself";
            return false;
        }
        // The first report is (0, 0), before anything is touched, so a cancel leaves both folders
        // as they were.
        if (progress && !progress(0, 0)) {
            error = kCancelled;
            return false;
        }

        // Fresh output that nobody needs to keep: one rename puts the whole folder in place.
        if (!keepSource && fs::symlink_status(destination, ec).type() == fs::file_type::not_found) {
            if (destination.has_parent_path()) fs::create_directories(destination.parent_path(), ec);
            // When the rename fails (across volumes, for one), ec is set and the full mirror below
            // runs instead.
            fs::rename(source, destination, ec);
            if (!ec) {
                if (progress && !progress(1, 1)) {
                    error = kCancelled;
                    return false;
                }
                return true;
            }
        }

        fs::create_directories(destination);

        std::vector<fs::path> files;
        std::vector<fs::file_type> types;
        std::unordered_set<fs::path::string_type> sourceFiles;
        std::unordered_set<fs::path::string_type> requiredFolders{destination.native()};
        // The walk does not enter linked folders, so a link to a folder is mirrored as a link.
        for (auto it = fs::recursive_directory_iterator(source); it != fs::recursive_directory_iterator(); ++it) {
            const fs::file_type type = entryType(*it);
            const fs::path relative = it->path().lexically_relative(source);
            if (isLinkOrFile(type)) {
                files.push_back(relative);
                types.push_back(type);
                sourceFiles.insert(relative.native());
            } else if (type == fs::file_type::directory) {
                requiredFolders.insert((destination / relative).native());
            }
        }

        std::vector<fs::path> obsolete;
        std::vector<fs::path> destinationFolders;
        for (auto it = fs::recursive_directory_iterator(destination); it != fs::recursive_directory_iterator(); ++it) {
            const fs::file_type type = entryType(*it);
            if (isLinkOrFile(type)) {
                // A destination file or link the source lacks, or has as a folder, becomes
                // obsolete.
                if (!sourceFiles.count(it->path().lexically_relative(destination).native()))
                    obsolete.push_back(it->path());
            } else if (type == fs::file_type::directory) {
                destinationFolders.push_back(it->path());
            }
        }
        sourceFiles.clear();

        const std::uint64_t total = files.size();
        for (const fs::path& path : obsolete) {
            if (progress && !progress(0, total)) {
                error = kCancelled;
                return false;
            }
            std::error_code removeError;
            fs::remove(path, removeError);
            if (removeError) {
                error = "cannot remove obsolete file: " + utf8(path);
                return false;
            }
        }

        // Descending order puts each folder before its parent ("a/b/c", "a/b", "a"), so a parent
        // emptied by pruning its children is pruned in turn.
        std::sort(destinationFolders.begin(), destinationFolders.end(), std::greater<>());
        for (const fs::path& folder : destinationFolders) {
            std::error_code ignored;
            if (!requiredFolders.count(folder.native()) && fs::is_empty(folder, ignored)) fs::remove(folder, ignored);
        }
        // Every source folder exists, empty ones included, before any file is copied into it.
        for (const auto& folder : requiredFolders) fs::create_directories(fs::path(folder));

        std::atomic<std::uint64_t> done{0};
        std::mutex progressLock;
        // The lock keeps the callback on one thread at a time, and loading done inside it keeps
        // the reported counts from going back.
        auto report = [&] {
            if (!progress) return;
            std::lock_guard<std::mutex> lock(progressLock);
            if (!progress(done.load(), total)) throw std::runtime_error(kCancelled);
        };
        if (!detail::parallelFiles(
                files.size(),
                [&](std::size_t index) {
                    // The report before the entry lets a cancel stop it before it starts; the one
                    // after counts it.
                    report();
                    mirrorEntry(source / files[index], types[index], destination / files[index], keepSource);
                    ++done;
                    report();
                },
                error))
            return false;
        report();
        return true;
    } catch (const std::exception& e) {
        // The destination is left partly mirrored when an error or cancel ends the work here.
        error = e.what();
        return false;
    }
}

}  // namespace verdax::setup
