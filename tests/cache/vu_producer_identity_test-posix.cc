// The lifters' identity follows their code: the build computes it from the files it lists, the
// system's sha256sum gives the same digest from the same list, and a changed byte in any lifter file
// gives another identity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "setup/cache/cache_key.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using verdax::testing::commandOutput;
using verdax::testing::readFile;
using verdax::testing::shellQuote;
using verdax::testing::TempFolder;

namespace {

const fs::path kSource = VERDAX_SOURCE_DIR;
const fs::path kInputList = fs::path(VERDAX_BUILD_DIR) / "release" / "vu_producer_inputs.txt";

std::vector<std::string> listedInputs() {
    std::vector<std::string> files;
    std::ifstream in(kInputList);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) files.push_back(line);
    return files;
}

// What `sha256sum FILES... | sha256sum` prints in `folder`, cut to the digest.
std::string sha256sumIdentity(const fs::path& folder, const std::vector<std::string>& files) {
    std::string command = "cd " + shellQuote(folder.string()) + " && sha256sum --";
    for (const std::string& file : files) command += " " + shellQuote(file);
    return commandOutput(command + " | sha256sum").substr(0, 64);
}

// The identity the build's own script writes for the listed files below `folder`.
std::string scriptIdentity(const fs::path& folder, const fs::path& header) {
    const std::string command = std::string(VERDAX_CMAKE_COMMAND) + " -DSOURCE_DIR=" + shellQuote(folder.string()) +
        " -DLIST=" + shellQuote(kInputList.string()) + " -DOUTPUT=" + shellQuote(header.string()) + " -P " +
        shellQuote((kSource / "release" / "producer_identity.cmake").string());
    if (std::system(command.c_str()) != 0) return "script failed";
    std::smatch match;
    const std::string text = readFile(header);
    static const std::regex constant("kVuProducerIdentity\\[\\] = \"([0-9a-f]{64})\"");
    return std::regex_search(text, match, constant) ? match[1].str() : "no identity in " + text;
}

}  // namespace

TEST(VuProducerIdentity, IsWhatSha256sumGivesForTheListedFiles) {
    const std::vector<std::string> files = listedInputs();
    ASSERT_FALSE(files.empty()) << kInputList;
    EXPECT_EQ(verdax::setup::vuProducerIdentity(), sha256sumIdentity(kSource, files));
}

// The build's list is every file of both lifters and the lifters' release tables, as the tree holds them now.
TEST(VuProducerIdentity, ListsEveryLifterFileAndTable) {
    std::vector<std::string> expected;
    for (const char* folder : {"vu1lift", "ioplift"})
        for (const auto& entry : fs::recursive_directory_iterator(kSource / folder))
            if (entry.is_regular_file() && entry.path().filename() != "README.md")
                expected.push_back(entry.path().lexically_relative(kSource).string());
    for (const auto& entry : fs::directory_iterator(kSource / "release")) {
        const std::string name = entry.path().filename().string();
        // The table compiler decides the values compiled from the tables.
        if (name == "iop_modules.inc" || name == "compile_table.cmake" ||
            (name.rfind("vu", 0) == 0 && entry.path().extension() == ".table"))
            expected.push_back("release/" + name);
    }
    std::vector<std::string> listed = listedInputs();
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);
    for (const char* file :
         {"vu1lift/emit.cc", "ioplift/iop_translate.cc", "release/iop_modules.inc", "release/compile_table.cmake"})
        EXPECT_NE(std::find(listed.begin(), listed.end(), file), listed.end()) << file;
}

// A copy of the listed files gives the build's identity; one changed byte in any of them gives another,
// the one sha256sum gives for the changed copy.
TEST(VuProducerIdentity, ChangesWithAnyLifterFile) {
    const std::vector<std::string> files = listedInputs();
    ASSERT_FALSE(files.empty());
    TempFolder copy;
    for (const std::string& file : files) {
        fs::create_directories((copy / file).parent_path());
        fs::copy_file(kSource / file, copy / file);
    }
    ASSERT_EQ(scriptIdentity(copy.path(), copy / "identity.h"), verdax::setup::vuProducerIdentity());

    for (const char* changed :
         {"vu1lift/emit.cc", "vu1lift/decode.h", "ioplift/iop_translate.cc", "release/iop_modules.inc"}) {
        SCOPED_TRACE(changed);
        const std::string original = readFile(copy / changed);
        ASSERT_FALSE(original.empty());
        std::string edited = original;
        edited[edited.size() / 2] ^= 1;
        verdax::testing::writeFile(copy / changed, edited);
        const std::string identity = scriptIdentity(copy.path(), copy / "identity.h");
        EXPECT_NE(identity, verdax::setup::vuProducerIdentity());
        EXPECT_EQ(identity, sha256sumIdentity(copy.path(), files));
        verdax::testing::writeFile(copy / changed, original);
    }
}
