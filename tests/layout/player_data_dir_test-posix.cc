// The player data folder on Linux: "VERDAX_DATA_DIR", then "LOCALAPPDATA", then the XDG and HOME fallbacks.
// (The Windows program's, "LOCALAPPDATA" and no fallback, is tested in tests/windows/data_dir_test.cc.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "setup/layout/layout.h"

namespace verdax::setup {
namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and restores them afterwards.
class Environment {
public:
    void set(const char* name, const char* value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~Environment() {
        for (const auto& [name, value] : saved_)
            value ? (void)::setenv(name.c_str(), value->c_str(), 1) : (void)::unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(PlayerDataDir, FollowsTheEnvironment) {
    struct Case {
        const char *own, *local, *xdg, *home;
        fs::path expected;
    } cases[] = {
        {"/data/v", "/l", "/x", "/h", "/data/v"},
        {"", "/l", "/x", "/h", fs::path("/l") / "VERDAX"},
        {nullptr, nullptr, "/x", "/h", fs::path("/x") / "VERDAX"},
        {nullptr, "", "", "/h", fs::path("/h") / ".local/share/VERDAX"},
        {nullptr, nullptr, "relative", "/h", fs::path("/h") / ".local/share/VERDAX"},
        {nullptr, nullptr, nullptr, nullptr, fs::path()},
        {"", "", "", "", fs::path()},
    };
    for (const auto& c : cases) {
        Environment env;
        env.set("VERDAX_DATA_DIR", c.own);
        env.set("LOCALAPPDATA", c.local);
        env.set("XDG_DATA_HOME", c.xdg);
        env.set("HOME", c.home);
        EXPECT_EQ(playerDataDir(), c.expected);
    }
}

}  // namespace
}  // namespace verdax::setup
