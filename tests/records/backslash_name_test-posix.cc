// A backslash is an ordinary character of a Linux file name, but the forward-slash form of a record
// path turns it into a folder separator: `x\y` (a file) and `x/y` (a file in folder x) would share one
// record entry. Such names must neither be recorded nor pass a validation.
#include "setup/cache/generation_record.h"
#include "tests/support/test_files.h"

using namespace verdax::setup;
using verdax::testing::readFile;
using verdax::testing::TempFolder;
using verdax::testing::writeFile;
namespace fs = std::filesystem;

namespace {

const std::string kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kOldRecord = "an older record\n";

}  // namespace

TEST(RecordNames, PublishingRefusesANameWithABackslash) {
    const struct {
        const char* what;
        std::vector<std::string> files;
        std::string refused;
    } cases[] = {
        {"both names", {"x/y", "x\\y"}, "x\\y"},
        {"the backslash name alone", {"x\\y"}, "x\\y"},
        {"a folder name with a backslash", {"a\\b/c", "a/b/c"}, "a\\b/c"},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        for (const auto& file : c.files) writeFile(dir / "out" / file, "same\n");
        writeFile(dir / "main.record", kOldRecord);
        std::string error;
        EXPECT_FALSE(publishCachedOutputs(dir / "main.record", kKey, dir / "out", error)) << c.what;
        EXPECT_EQ(error,
                  "cannot cache generated file " + (dir / "out" / c.refused).string() +
                      ": a backslash in its name cannot be recorded")
            << c.what;
        EXPECT_EQ(readFile(dir / "main.record"), kOldRecord) << c.what;
    }
}

TEST(RecordNames, ABackslashNameBesideOrInPlaceOfARecordedFileIsStale) {
    TempFolder dir;
    const fs::path out = dir / "out";
    writeFile(out / "x/y", "same\n");
    writeFile(out / "z", "other\n");
    std::string message;
    ASSERT_TRUE(publishCachedOutputs(dir / "main.record", kKey, out, message)) << message;
    ASSERT_TRUE(cachedOutputs(dir / "main.record", kKey, out, message)) << message;

    const std::string stale = "generated output is missing, modified or contains stale files";
    // Same bytes, so only the name tells the files apart.
    writeFile(out / "x\\y", "same\n");
    EXPECT_FALSE(cachedOutputs(dir / "main.record", kKey, out, message));
    EXPECT_EQ(message, stale) << "beside";
    fs::remove_all(out / "x");
    EXPECT_FALSE(cachedOutputs(dir / "main.record", kKey, out, message));
    EXPECT_EQ(message, stale) << "in place of";
}
