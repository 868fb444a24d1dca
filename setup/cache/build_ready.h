#pragma once

#include <filesystem>
#include <string>

namespace verdax::setup {

// The two build records of a finished native build, in the build folder.
inline constexpr const char* kReadyRecordName = "ready.record";
inline constexpr const char* kBuiltFromName = "built-from.txt";

// True when the build folder records a finished build of this build id, made from a release whose
// package identity is still the recorded one. A build that is merely not ready sets no message.
bool buildReady(const std::filesystem::path& root, const std::filesystem::path& buildDir,
                const std::string& expectedBuildId, std::string& error);

}  // namespace verdax::setup
