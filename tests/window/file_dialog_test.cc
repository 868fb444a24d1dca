#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "setup/window/wizard.h"
#include "tests/support/test_files.h"

namespace verdax::testing {
namespace {

namespace fs = std::filesystem;

// The cases, in a fresh process: the dialog is looked up once per process, and another test of this
// program may have looked already. Returns the number of cases that went wrong.
int fileDialogCases(const fs::path& dir) {
    const fs::path bin = dir / "bin";
    writeFile(bin / "zenity",
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (dir / "args").string() + "\"\ncat \"" +
                  (dir / "answer").string() + "\"\nexit $(cat \"" + (dir / "status").string() + "\")\n");
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    int wrong = 0;
    auto check = [&wrong](bool holds, const std::string& what) {
        if (!holds) {
            std::fprintf(stderr, "wrong: %s\n", what.c_str());
            ++wrong;
        }
    };
    check(setup::fileDialogAvailable(), "the stand-in zenity is found");

    const fs::path image = dir / "my disc.iso";
    writeFile(image, "image");
    const struct {
        const char* what;
        std::string answer;
        int status;
        fs::path chosen;
    } cases[] = {
        {"a chosen image, with the line feed zenity ends it with", image.string() + "\n", 0, image},
        {"a line end of another system", image.string() + "\r\n", 0, image},
        {"a folder", dir.string() + "\n", 0, {}},
        {"nothing there", (dir / "gone.iso").string() + "\n", 0, {}},
        {"cancelled", "", 1, {}},
        {"no answer", "\n", 0, {}},
    };
    for (const auto& c : cases) {
        writeFile(dir / "answer", c.answer);
        writeFile(dir / "status", std::to_string(c.status) + "\n");
        check(setup::pickDiscImage("Choose \"the\" $disc") == c.chosen, c.what);
        check(readFile(dir / "args") ==
                  "--file-selection\n--title=Choose \"the\" $disc\n--file-filter=Disc images (*.iso) | *.iso\n"
                  "--file-filter=All files | *\n",
              std::string("arguments: ") + c.what);
    }
    return wrong;
}

// "Browse..." runs the desktop's dialog. A stand-in zenity, first on the search path, records its
// arguments and answers as told.
TEST(FileDialog, RunsZenityAndTakesOnlyARegularFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFolder dir;
    EXPECT_EXIT(
        {
            const int wrong = fileDialogCases(dir.path());
            fs::remove_all(dir.path());
            std::exit(wrong);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace verdax::testing
