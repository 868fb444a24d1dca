#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "setup/window/wizard.h"
#include "tests/support/test_files.h"

namespace verdax::testing {
namespace {

namespace fs = std::filesystem;

// "Browse..." runs the desktop's dialog. A stand-in zenity, first on the search path, records its
// arguments and answers as told; the dialog is looked up once per process, so one test holds every case.
TEST(FileDialog, RunsZenityAndTakesOnlyARegularFile) {
    TempFolder dir;
    const fs::path bin = dir / "bin";
    writeFile(bin / "zenity",
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (dir / "args").string() + "\"\ncat \"" +
                  (dir / "answer").string() + "\"\nexit $(cat \"" + (dir / "status").string() + "\")\n");
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    ASSERT_TRUE(setup::fileDialogAvailable());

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
        {"a folder", dir.path().string() + "\n", 0, {}},
        {"nothing there", (dir / "gone.iso").string() + "\n", 0, {}},
        {"cancelled", "", 1, {}},
        {"no answer", "\n", 0, {}},
    };
    for (const auto& c : cases) {
        writeFile(dir / "answer", c.answer);
        writeFile(dir / "status", std::to_string(c.status) + "\n");
        EXPECT_EQ(setup::pickDiscImage("Choose \"the\" $disc"), c.chosen) << c.what;
        EXPECT_EQ(readFile(dir / "args"),
                  "--file-selection\n--title=Choose \"the\" $disc\n--file-filter=Disc images (*.iso) | *.iso\n"
                  "--file-filter=All files | *\n")
            << c.what;
    }
    ::setenv("PATH", path.c_str(), 1);
}

}  // namespace
}  // namespace verdax::testing
