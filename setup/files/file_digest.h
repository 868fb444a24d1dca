#pragma once

#include <filesystem>
#include <string>

namespace verdax::setup {

// Digest text (64 lower-case hex digits) of a whole file, or "" with the error set. The one way the
// program hashes a file.
std::string fileDigest(const std::filesystem::path& file, std::string& error);

}  // namespace verdax::setup
