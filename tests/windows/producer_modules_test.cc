// The loaded-module walk of a Windows process: the C++ runtime DLL and CNG's bcrypt.dll name the lifters'
// runtime identity, as libstdc++ and libcrypto do on Linux.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "setup/cache/cache_key.h"
#include "setup/cache/producer_dependencies.h"
#include "setup/files/utf8_path.h"

namespace verdax::setup {
namespace {

TEST(ProducerModules, WalkFindsTheImportedModulesOnce) {
    const auto modules = kelvane::producerDependencies();
    std::set<std::string> names;
    for (const auto& module : modules) {
        EXPECT_TRUE(module.is_absolute()) << utf8(module);
        EXPECT_TRUE(std::filesystem::exists(module)) << utf8(module);
        std::string name = utf8(module.filename());
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(names.insert(name).second) << name << " listed twice";
    }
    for (const char* expected : {"kernel32.dll", "libstdc++-6.dll", "bcrypt.dll", "libgcc_s_seh-1.dll"})
        EXPECT_TRUE(names.count(expected)) << expected;
}

TEST(ProducerModules, RuntimeInputsNameTheRuntimeAndTheHashingLibrary) {
    std::vector<CacheInput> inputs;
    std::string error;
    ASSERT_TRUE(vuRuntimeInputs(inputs, error)) << error;
    std::set<std::string> names;
    for (const auto& input : inputs) names.insert(input.name);
    for (const char* expected : {"runtime/libstdc++-6.dll", "runtime/bcrypt.dll", "runtime/kernel32.dll"})
        EXPECT_TRUE(names.count(expected)) << expected;
    // The key over them can be computed, so every one of them can be read.
    EXPECT_EQ(cacheKey(inputs, {}, error).size(), 64u) << error;
}

}  // namespace
}  // namespace verdax::setup
