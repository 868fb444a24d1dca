/*
 * Tests how the loaded modules of the running process become cache inputs. producerDependencies
 * must list real files, including the C and C++ runtimes and the hashing library.
 * runtimeInputsFromModules must turn a module list into "runtime/" inputs sorted by name and named
 * by lower-case file name. It must fail when either a standard library or a hashing library is
 * missing.
 */
#include <algorithm>

#include "setup/cache/cache_key.h"
#include "setup/cache/producer_dependencies.h"
#include "sha256/sha256.h"
#include "tests/support/test_files.h"

using namespace verdax::setup;
using verdax::Sha256;

namespace {

bool listsLibrary(const std::vector<std::filesystem::path>& modules, const std::string& prefix) {
    return std::any_of(modules.begin(), modules.end(), [&](const std::filesystem::path& module) {
        // Only absolute paths count, and the prefix must start the file name, so "libc.so" matches
        // libc.so.6 but not mylibc.so.
        return module.is_absolute() && module.filename().string().rfind(prefix, 0) == 0;
    });
}

}  // namespace

TEST(ProducerDependencies, ListsTheLoadedRuntimeAndHashingLibraries) {
    std::vector<std::filesystem::path> modules = kelvane::producerDependencies();
    EXPECT_TRUE(listsLibrary(modules, "libstdc++"));
    EXPECT_TRUE(listsLibrary(modules, "libc.so"));
    // With the avutil backend, the name "avutil" does not start the file name libavutil.so...,
    // hence the second check.
    EXPECT_TRUE(listsLibrary(modules, Sha256::backendName()) || listsLibrary(modules, "libavutil"));
    for (const auto& module : modules) {
        // The vDSO has no file on disk, so it must be left out, and every module that is listed
        // must exist.
        EXPECT_NE(module.filename(), "linux-vdso.so.1");
        EXPECT_TRUE(std::filesystem::exists(module)) << module;
    }

    std::vector<CacheInput> inputs;
    std::string error;
    ASSERT_TRUE(vuRuntimeInputs(inputs, error)) << error;
    for (const auto& input : inputs) EXPECT_EQ(input.name.rfind("runtime/", 0), 0u) << input.name;
    EXPECT_TRUE(std::is_sorted(inputs.begin(), inputs.end(),
                               [](const CacheInput& a, const CacheInput& b) { return a.name < b.name; }));
    EXPECT_EQ(cacheKey(inputs, {}, error).size(), 64u) << error;
}

TEST(RuntimeInputs, ClassifiesModulesByLowerCaseFileName) {
    std::vector<std::filesystem::path> modules{
        "/lib/x86_64-linux-gnu/libstdc++.so.6", "/usr/lib/LIBAVUTIL.so.57", "/lib/x86_64-linux-gnu/libz.so.1",
        "/lib64/ld-linux-x86-64.so.2",          "/other/libstdc++.so.6",    "/lib/x86_64-linux-gnu/libc.so.6",
    };
    // The existing input stays first and new ones follow sorted by name. libz is not kept,
    // LIBAVUTIL is named in lower case while its path keeps the upper case, and the second
    // libstdc++.so.6 is dropped.
    std::vector<CacheInput> inputs{{"existing", {}, std::string()}};
    std::string error;
    ASSERT_TRUE(detail::runtimeInputsFromModules(modules, inputs, error)) << error;
    std::vector<std::pair<std::string, std::filesystem::path>> got;
    for (const auto& input : inputs) got.emplace_back(input.name, input.file);
    std::vector<std::pair<std::string, std::filesystem::path>> expected{
        {"existing", ""},
        {"runtime/ld-linux-x86-64.so.2", "/lib64/ld-linux-x86-64.so.2"},
        {"runtime/libavutil.so.57", "/usr/lib/LIBAVUTIL.so.57"},
        {"runtime/libc.so.6", "/lib/x86_64-linux-gnu/libc.so.6"},
        {"runtime/libstdc++.so.6", "/lib/x86_64-linux-gnu/libstdc++.so.6"},  // the first one wins
    };
    EXPECT_EQ(got, expected);
}

TEST(RuntimeInputs, NeedsAStandardLibraryAndAHashingLibrary) {
    std::string hashing = std::string("/lib/") + Sha256::backendName() + ".so.3";
    std::vector<std::vector<std::filesystem::path>> lists{
        {"/lib/libstdc++.so.6", "/lib/libc.so.6"},  // no hashing library
        {hashing, "/lib/libc.so.6"},                // no standard-library runtime
        {},
    };
    // libc alone does not stand in for the standard-library runtime, as the second list shows;
    // each failure must leave inputs empty.
    for (const auto& modules : lists) {
        std::vector<CacheInput> inputs;
        std::string error;
        EXPECT_FALSE(detail::runtimeInputsFromModules(modules, inputs, error));
        EXPECT_EQ(error, "VU producer runtime identity unavailable");
        EXPECT_TRUE(inputs.empty());
    }
    std::vector<CacheInput> inputs;
    std::string error;
    EXPECT_TRUE(detail::runtimeInputsFromModules({"/lib/libstdc++.so.6", hashing}, inputs, error)) << error;
}

TEST(VuProducerIdentity, IsADigestText) { EXPECT_TRUE(detail::isDigestText(vuProducerIdentity())); }
