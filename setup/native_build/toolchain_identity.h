#pragma once

#include <filesystem>
#include <string>

#include "setup/layout/layout.h"

namespace verdax::setup {

// The build folder's record of the compiler identity it was configured with.
inline constexpr const char* kToolchainRecord = "setup-toolchain.record";

// The identity (64 lower-case hex digits) of the release's compiler: its whole folder plus the
// toolchain file that points CMake at it. "" without an error when the release brings no compiler;
// "" with the error set when the identity cannot be computed.
std::string toolchainIdentity(const std::filesystem::path& root, const BuildTools& tools, std::string& error);

}  // namespace verdax::setup
