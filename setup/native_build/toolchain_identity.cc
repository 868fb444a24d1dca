/*
 * Derives a cache key from the bundled compiler's whole folder and its toolchain file, so a change
 * to either gives a different identity.
 */
#include "setup/native_build/toolchain_identity.h"

#include <map>
#include <vector>

#include "setup/cache/cache_key.h"
#include "setup/cache/package_identity.h"

namespace verdax::setup {

namespace fs = std::filesystem;

std::string toolchainIdentity(const fs::path& root, const BuildTools& tools, std::string& error) {
    // llvm-mingw is preferred when both are set, the same choice the configure arguments make.
    const bool windows = !tools.llvmMingw.empty();
    const fs::path& compiler = windows ? tools.llvmMingw : tools.clang;
    if (compiler.empty()) return "";

    std::vector<CacheInput> inputs;
    if (!treeInputs(compiler, "compiler-sdk", inputs, error)) return "";
    const fs::path toolchainFile =
        windows ? root / "tools" / "windows" / "llvm-mingw.cmake" : root / "tools" / "linux" / "clang.cmake";
    inputs.push_back({"toolchain", toolchainFile, std::nullopt});
    // The purpose field is part of the key's inputs, so the same files hashed for another purpose
    // give a different key.
    return cacheKey(inputs, {{"purpose", "native-toolchain-1"}}, error);
}

}  // namespace verdax::setup
