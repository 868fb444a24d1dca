#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "setup/cache/cache_key.h"

namespace verdax::setup {

// Appends every file, link and folder below root as named inputs (prefix + "/" + relative path).
// Links are recorded by their target text and must stay inside the tree.
bool treeInputs(const std::filesystem::path& root, const std::string& prefix, std::vector<CacheInput>& inputs,
                std::string& error);

// The key of a complete release folder: its BUILD_ID, its four trees, the runtime libraries of this
// process and the lifters' identity. "" with the error set when any of it cannot be read.
std::string packageIdentity(const std::filesystem::path& root, std::string& error);

}  // namespace verdax::setup
