/*
 * Tests treeInputs, which walks one folder into cache inputs under a prefix, and packageIdentity,
 * which digests BUILD_ID together with the release's trees. Regular files become inputs named by
 * path and read later, while folders and links become text inputs tagged directory: and link:.
 * Links whose targets leave the tree are rejected. The identity tests apply a change, expect a new
 * digest, then undo it and expect the old one back.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "setup/cache/package_identity.h"
#include "tests/support/test_files.h"
#include "tests/support/unprivileged.h"

using namespace verdax::setup;
using verdax::testing::TempFolder;
using verdax::testing::writeFile;
namespace fs = std::filesystem;

namespace {

struct Tree {
    bool ok;
    std::string error;
    std::map<std::string, CacheInput> byName;
};

// Keying by name sorts the inputs, so the test compares names in a fixed order whatever order the
// walk produced.
Tree walk(const fs::path& root, const std::string& prefix) {
    Tree tree;
    std::vector<CacheInput> inputs;
    tree.ok = treeInputs(root, prefix, inputs, tree.error);
    for (auto& input : inputs) tree.byName[input.name] = input;
    return tree;
}

// A release folder with the four trees of a packaged release.
void makeRelease(const fs::path& root) {
    writeFile(root / "BUILD_ID", "verdax-demo-1\n");
    writeFile(root / "app/CMakeLists.txt", "project(app)\n");
    writeFile(root / "app/src/main.cpp", "int main() {}\n");
    writeFile(root / "external/readme.txt", "x\n");
    writeFile(root / "recomp/config/main.toml", "input = \"\"\n");
    writeFile(root / "tools/kel_vane", "#!/bin/sh\n");
    fs::permissions(root / "tools/kel_vane", fs::perms::owner_all);
}

}  // namespace

TEST(TreeInputs, NamesFilesFoldersAndLinks) {
    TempFolder dir;
    writeFile(dir / "tree/a.txt", "a");
    writeFile(dir / "tree/sub/b.txt", "b");
    fs::create_directories(dir / "tree/empty");
    fs::create_symlink("../a.txt", dir / "tree/sub/alias");
    fs::create_symlink("sub", dir / "tree/subalias");
    // The FIFO is left out of the result, so only files, folders and links are named.
    ASSERT_EQ(mkfifo((dir / "tree/pipe").c_str(), 0600), 0);

    Tree tree = walk(dir / "tree", "app");
    ASSERT_TRUE(tree.ok) << tree.error;
    std::vector<std::string> names;
    for (const auto& [name, input] : tree.byName) names.push_back(name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"app/a.txt", "app/sub/b.txt", "directory:app/empty", "directory:app/sub",
                                        "link:app/sub/alias", "link:app/subalias"}));
    // A link is its target text, not the file it points to; a linked folder is not walked.
    EXPECT_EQ(tree.byName["link:app/sub/alias"].content, "../a.txt");
    EXPECT_EQ(tree.byName["link:app/subalias"].content, "sub");
    EXPECT_EQ(tree.byName["directory:app/empty"].content, "");
    // A file input carries no text, only its path, so its bytes are read when it is digested.
    EXPECT_FALSE(tree.byName["app/a.txt"].content.has_value());
    EXPECT_EQ(tree.byName["app/a.txt"].file.filename(), "a.txt");
}

TEST(TreeInputs, RejectsLinksLeavingTheTreeAndMissingRoots) {
    TempFolder dir;
    writeFile(dir / "outside.txt", "o");
    writeFile(dir / "tree/a.txt", "a");
    struct Case {
        const char* target;
        bool ok;
    } cases[] = {
        {"../outside.txt", false},
        {"/etc/passwd", false},
        {"../tree2", false},
        {"a.txt", true},
        {"missing-inside", true},
        {".", true},
        {"", true},
    };
    // Targets are read relative to the link's folder. ../tree2 is outside even though its name
    // starts with tree, a missing target inside is accepted, and the empty case links to the tree
    // root by absolute path.
    for (const auto& c : cases) {
        fs::remove(dir / "tree/link");
        if (*c.target == 0) {
            fs::create_symlink(dir / "tree", dir / "tree/link");  // the tree root itself
        } else {
            fs::create_symlink(c.target, dir / "tree/link");
        }
        Tree tree = walk(dir / "tree", "tools");
        EXPECT_EQ(tree.ok, c.ok) << c.target;
        if (!c.ok) {
            // The error names the link by prefix and relative path, not by its target.
            EXPECT_EQ(tree.error, "source/tool alias leaves the bundled source tree: tools/link") << c.target;
        }
    }
    Tree missing = walk(dir / "nothing", "recomp");
    EXPECT_FALSE(missing.ok);
    // A missing root is reported with its native path.
    EXPECT_EQ(missing.error, "missing source/tool directory: " + (dir / "nothing").string());
}

TEST(PackageIdentity, CoversEveryPartOfTheRelease) {
    TempFolder dir;
    fs::path root = dir / "release";
    makeRelease(root);
    std::string error;
    std::string identity = packageIdentity(root, error);
    ASSERT_EQ(identity.size(), 64u) << error;
    EXPECT_EQ(packageIdentity(root, error), identity);

    // Each change of the release gives another identity; undoing it gives the first one back.
    struct Change {
        const char* what;
        std::function<void()> apply, undo;
    } changes[] = {
        {"build id", [&] { writeFile(root / "BUILD_ID", "verdax-demo-2\n"); },
         [&] { writeFile(root / "BUILD_ID", "verdax-demo-1\n"); }},
        {"one byte", [&] { writeFile(root / "tools/kel_vane", "#!/bin/bash\n"); },
         [&] { writeFile(root / "tools/kel_vane", "#!/bin/sh\n"); }},
        {"empty folder", [&] { fs::create_directory(root / "external/empty"); },
         [&] { fs::remove(root / "external/empty"); }},
        {"link", [&] { fs::create_symlink("main.toml", root / "recomp/config/alias"); },
         [&] { fs::remove(root / "recomp/config/alias"); }},
        {"execute bit lost", [&] { fs::permissions(root / "tools/kel_vane", fs::perms::owner_read | fs::perms::owner_write); },
         [&] { fs::permissions(root / "tools/kel_vane", fs::perms::owner_all); }},
        {"file moved between trees", [&] { fs::rename(root / "external/readme.txt", root / "app/readme.txt"); },
         [&] { fs::rename(root / "app/readme.txt", root / "external/readme.txt"); }},
    };
    // The execute-bit case shows that permissions count. The move between trees shows that the
    // identity depends on which tree holds a file even when its bytes stay the same.
    for (const auto& change : changes) {
        change.apply();
        std::string changed = packageIdentity(root, error);
        EXPECT_EQ(changed.size(), 64u) << change.what << ": " << error;
        EXPECT_NE(changed, identity) << change.what;
        change.undo();
        EXPECT_EQ(packageIdentity(root, error), identity) << change.what;
    }

    struct Failure {
        const char* what;
        std::function<void()> apply;
        std::string error;
    } failures[] = {
        {"no BUILD_ID", [&] { fs::remove(root / "BUILD_ID"); }, "cannot read " + (root / "BUILD_ID").string()},
        {"no tools", [&] { fs::remove_all(root / "tools"); },
         "missing source/tool directory: " + (root / "tools").string()},
    };
    // Failures are not undone, so the second case runs with BUILD_ID already gone and must still
    // report the missing tools folder.
    for (const auto& failure : failures) {
        failure.apply();
        error.clear();
        EXPECT_EQ(packageIdentity(root, error), "") << failure.what;
        EXPECT_EQ(error, failure.error) << failure.what;
    }
}

TEST(PackageIdentity, UnreadableFolderFailsWithItsPath) {
    TempFolder dir;
    makeRelease(dir / "release");
    // Clearing every permission bit stops an unprivileged walk from listing app/src.
    fs::permissions(dir / "release/app/src", fs::perms::none);
    std::string why;
    const std::optional<std::string> outcome = verdax::testing::asUnprivilegedUser(
        dir.path(),
        [&dir] {
            std::string error;
            // Joining identity and error with | lets the lambda return both; an empty identity
            // makes the text begin with |.
            return packageIdentity(dir / "release", error) + "|" + error;
        },
        why);
    // When no result comes back, the reason in why is shown and the test is skipped.
    if (!outcome) GTEST_SKIP() << why;
    EXPECT_EQ(outcome->substr(0, 1), "|") << "no identity";
    EXPECT_NE(outcome->find((dir / "release/app/src").string()), std::string::npos) << *outcome;
}
