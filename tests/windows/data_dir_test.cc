// The player data folder on Windows: "LOCALAPPDATA"/VERDAX, "VERDAX_DATA_DIR" first, and none without either.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "setup/files/utf8_path.h"
#include "setup/layout/layout.h"

namespace verdax::setup {
namespace {

// Sets (or, with no value, removes) a variable for the test's duration; the narrow form is UTF-8 here.
class Variable {
public:
    Variable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~Variable() { set(old_); }

private:
    void set(const std::optional<std::string>& value) { _putenv_s(name_, value ? value->c_str() : ""); }
    const char* name_;
    std::optional<std::string> old_;
};

TEST(DataDir, LocalAppDataOrTheOwnVariable) {
    struct Case {
        std::optional<std::string> own;
        std::optional<std::string> local;
        std::string expected;  // UTF-8; "" for none
    } cases[] = {
        {std::nullopt, "C:\\Users\\é 日本\\AppData\\Local", "C:\\Users\\é 日本\\AppData\\Local\\VERDAX"},
        {"D:\\Spiele\\Verdax é", "C:\\Users\\x\\AppData\\Local", "D:\\Spiele\\Verdax é"},
        // An empty variable counts as unset (removing one is the same as setting it empty here).
        {"", "C:\\Local", "C:\\Local\\VERDAX"},
        {std::nullopt, std::nullopt, ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        Variable own("VERDAX_DATA_DIR", c.own);
        Variable local("LOCALAPPDATA", c.local);
        EXPECT_EQ(utf8(playerDataDir()), c.expected) << (c.own ? *c.own : "(unset)") << " / "
                                                     << (c.local ? *c.local : "(unset)");
    }
}

}  // namespace
}  // namespace verdax::setup
