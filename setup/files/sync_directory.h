#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace verdax::setup {

// Progress of a mirror: (files done, files total). Returning false cancels the mirror.
using SyncProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// Makes `destination` an exact mirror of `source`: regular files and symbolic links (copied as links)
// with their folders. Unchanged files (same size and bytes, or links with the same target) are left
// untouched, modification time included; files and empty folders the source lacks are removed. With
// `keepSource` false and no destination yet, the source folder is simply renamed into place. With
// `keepSource` true, copied files get the owner-write permission, so read-only release files can be
// replaced by a later mirror. `progress` may be empty.
bool syncDirectory(const std::filesystem::path& source, const std::filesystem::path& destination, std::string& error,
                   bool keepSource, const SyncProgress& progress);

}  // namespace verdax::setup
