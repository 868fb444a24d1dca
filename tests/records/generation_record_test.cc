/*
 * Exercises the cache of generated output. publishCachedOutputs scans an output folder and writes
 * a record holding a format line, the generation key, a file count, and one quoted path with its
 * SHA-256 digest per file, in sorted order. cachedOutputs later compares that record with a key
 * and the folder, and explains its verdict in a message. inventory is the folder scan behind them.
 * The tests pin the record's exact bytes, the reader's grammar, which folder entries are refused,
 * and that a failed publish leaves the previous record untouched.
 */
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "setup/cache/generation_record.h"
#include "tests/support/test_files.h"

using namespace verdax::setup;
using verdax::testing::readFile;
using verdax::testing::sha256sumOfFile;
using verdax::testing::TempFolder;
using verdax::testing::writeFile;
namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

const std::string kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Returns only cachedOutputs' message, and reports its verdict through reusable when asked, so
// most cases compare message text alone.
std::string check(const fs::path& record, const std::string& key, const fs::path& dir, bool* reusable = nullptr) {
    std::string message;
    bool ok = cachedOutputs(record, key, dir, message);
    if (reusable) *reusable = ok;
    return message;
}

}  // namespace

// A name the record must escape; Windows file names cannot hold a double quote, so there it is a plain one.
#ifdef _WIN32
const std::string kOddName = "a/quote'd.h", kOddNameRecorded = "a/quote'd.h";
#else
// Paths are written between double quotes, so a quote inside a name is stored with a backslash
// before it.
const std::string kOddName = "a/quote\"d.h", kOddNameRecorded = "a/quote\\\"d.h";
#endif

TEST(GenerationRecord, PublishedOutputIsReusableUntilItChanges) {
    TempFolder dir;
    fs::path out = dir / "out";
    writeFile(out / "b.cpp", "int b;\n");
    writeFile(out / kOddName, "#pragma once\n");
    writeFile(out / "a/z.cpp", "");
    std::string error;
    // The record's folders do not exist yet and publishing still succeeds, so publishCachedOutputs
    // creates them; entries are byte-sorted, so a/quote… comes before a/z.cpp ('q' < 'z') and both
    // before b.cpp.
    ASSERT_TRUE(publishCachedOutputs(dir / "cache/gen/main.record", kKey, out, error)) << error;

    // The record's bytes: sorted paths, an escaped quote, digests from sha256sum.
    EXPECT_EQ(readFile(dir / "cache/gen/main.record"),
              "verdax generated-cache 1\n" + kKey + "\n3\n" + "\"" + kOddNameRecorded + "\" " +
                  sha256sumOfFile(out / kOddName) + "\n\"a/z.cpp\" " + kDigest + "\n\"b.cpp\" " +
                  sha256sumOfFile(out / "b.cpp") + "\n");

    // Starting at false means the expectation below proves that check set it.
    bool reusable = false;
    EXPECT_EQ(check(dir / "cache/gen/main.record", kKey, out, &reusable),
              "verified unchanged generation inputs and complete output");
    EXPECT_TRUE(reusable);

    const std::string stale = "generated output is missing, modified or contains stale files";
    struct Change {
        const char* what;
        std::function<void()> apply, undo;
    } changes[] = {
        {"untracked file", [&] { writeFile(out / "a/new.cpp", ""); }, [&] { fs::remove(out / "a/new.cpp"); }},
        {"modified file", [&] { writeFile(out / "b.cpp", "int c;\n"); }, [&] { writeFile(out / "b.cpp", "int b;\n"); }},
        {"missing file", [&] { fs::rename(out / "a/z.cpp", dir / "z.cpp"); },
         [&] { fs::rename(dir / "z.cpp", out / "a/z.cpp"); }},
    };
    // Each change is undone before the next one, so every stale verdict comes from a single
    // change, and the check after the undo shows the record still fits the restored folder.
    for (const auto& change : changes) {
        change.apply();
        EXPECT_EQ(check(dir / "cache/gen/main.record", kKey, out, &reusable), stale) << change.what;
        EXPECT_FALSE(reusable);
        change.undo();
        // The comma expression runs check for its effect on reusable, then tests that flag.
        EXPECT_TRUE((check(dir / "cache/gen/main.record", kKey, out, &reusable), reusable)) << change.what;
    }

    // A key that differs in its first digit and a 63-character key both read as changed inputs,
    // not as an invalid record.
    std::string otherKey = kKey;
    otherKey[0] = '1';
    struct Case {
        std::string key;
        fs::path record, out;
        const char* message;
    } cases[] = {
        {otherKey, dir / "cache/gen/main.record", out, "generation inputs or producer changed"},
        {kKey.substr(1), dir / "cache/gen/main.record", out, "generation inputs or producer changed"},
        {kKey, dir / "cache/gen/other.record", out, "no completed generation record"},
        {kKey, dir / "cache/gen/main.record", dir / "absent", "generated output directory is missing"},
    };
    for (const auto& c : cases) EXPECT_EQ(check(c.record, c.key, c.out), c.message);
}

// The header line must match exactly up to its LF. After it, the key, count, paths and digests are
// tokens, so any run of white space, CR LF included, may separate them. A count of 0, 1000001, a
// negative count or a count with trailing text is refused. A count above the number of entries is
// an invalid inventory, and one below leaves extra metadata. Paths must be quoted, relative,
// forward-slash and normalised, and digests exactly 64 lowercase hex digits.
TEST(GenerationRecord, ReaderRejectsMalformedRecords) {
    TempFolder dir;
    writeFile(dir / "out/a.cpp", "");
    writeFile(dir / "out/b/c.cpp", "");
    const std::string head = "verdax generated-cache 1\n" + kKey + "\n";
    const std::string a = "\"a.cpp\" " + kDigest + "\n";
    const std::string c = "\"b/c.cpp\" " + kDigest + "\n";
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {head + "2\n" + a + c, "verified unchanged generation inputs and complete output"},
        {"verdax generated-cache 1\r\n" + kKey + "\n2\n" + a + c, "invalid generation record"},
        {"verdax generated-cache 2\n" + kKey + "\n2\n" + a + c, "invalid generation record"},
        {"verdax generated-cache 1", "invalid generation record"},
        {"", "invalid generation record"},
        {head + "0\n", "invalid generation record"},
        {head + "1000001\n" + a, "invalid generation record"},
        {head + "-2\n" + a + c, "invalid generation record"},
        {head + "2x\n" + a + c, "invalid generation record"},
        {head, "invalid generation record"},
        {"verdax generated-cache 1\n" + std::string(64, 'A') + "\n2\n" + a + c, "invalid generation record"},
        {"verdax generated-cache 1\n" + kKey.substr(2) + "\n2\n" + a + c, "invalid generation record"},
        // Other white space between tokens is accepted, and white space at the end.
        {"verdax generated-cache 1\n " + kKey + "\t2\r\n\"a.cpp\"\n" + kDigest + " \"b/c.cpp\" " + kDigest + "\r\n\n ",
         "verified unchanged generation inputs and complete output"},
        {head + "3\n" + a + c, "invalid generated inventory"},
        {head + "1\n" + a + c, "extra generation metadata"},
        {head + "2\n" + a + c + "x", "extra generation metadata"},
        {head + "2\n" + a + a, "invalid generated inventory"},
        {head + "2\n" + a + "\"b/../c.cpp\" " + kDigest, "invalid generated inventory"},
        {head + "2\n" + a + "\"b/./c.cpp\" " + kDigest, "invalid generated inventory"},
        {head + "2\n" + a + "\"./c.cpp\" " + kDigest, "invalid generated inventory"},
        {head + "2\n" + a + "\"/b/c.cpp\" " + kDigest, "invalid generated inventory"},
        {head + "2\n" + a + "\"b\\\\c.cpp\" " + kDigest, "invalid generated inventory"},
        {head + "2\n" + a + "\"b//c.cpp\" " + kDigest, "invalid generated inventory"},
        {head + "2\n" + a + "\"b/\" " + kDigest, "invalid generated inventory"},
        {head + "2\n" + a + "\"\" " + kDigest, "invalid generated inventory"},
        {head + "2\n" + a + "\"b/c\0.cpp\" "s + kDigest, "invalid generated inventory"},
        {head + "2\n" + a + "b/c.cpp " + kDigest, "invalid generated inventory"},
        {head + "2\n" + a + "\"b/c.cpp\"" + kDigest, "invalid generated inventory"},
        {head + "2\n" + a + "\"b/c.cpp " + kDigest, "invalid generated inventory"},
        {head + "2\n" + a + "\"b/c.cpp\" " + std::string(64, 'E'), "invalid generated inventory"},
        {head + "2\n" + a + "\"b/c.cpp\" " + kDigest.substr(1), "invalid generated inventory"},
        {head + "2\n" + a + "\"b/c.cpp\" " + kDigest + "0", "invalid generated inventory"},
        // Well formed, but not what the folder holds.
        {head + "1\n" + a, "generated output is missing, modified or contains stale files"},
        {head + "2\n" + a + "\"b/c.cpp\" " + std::string(64, 'f'),
         "generated output is missing, modified or contains stale files"},
    };
    // Every case overwrites the same record file, so no text carries over between cases.
    for (const auto& test : cases) {
        writeFile(dir / "record", test.text);
        EXPECT_EQ(check(dir / "record", kKey, dir / "out"), test.message) << test.text;
    }
}

// inventory collects regular files only. A symbolic link or a named pipe fails the scan with its
// own message, while folders that hold no files add nothing.
TEST(GenerationRecord, OutputFolderRules) {
    TempFolder dir;
    fs::path out = dir / "out";
    writeFile(out / "a.cpp", "a");
    std::map<std::string, std::string> files;
    std::string error;
    ASSERT_TRUE(inventory(out, files, error)) << error;
    EXPECT_EQ(files.size(), 1u);

#ifndef _WIN32  // mingw-w64's std::filesystem makes no symbolic links, and Windows has no named pipes in folders
    // The link points at a regular file in the same folder and is still refused, so a link is
    // rejected for being a link, whatever its target.
    fs::create_symlink("a.cpp", out / "link");
    EXPECT_FALSE(inventory(out, files, error));
    EXPECT_EQ(error, "generated output contains a link");
    fs::remove(out / "link");

    ASSERT_EQ(mkfifo((out / "sub-pipe").c_str(), 0600), 0);
    EXPECT_FALSE(inventory(out, files, error));
    EXPECT_EQ(error, "generated output contains an unsupported entry");
    fs::remove(out / "sub-pipe");
#endif

    // Nested folders without files leave the count at one.
    fs::create_directories(out / "only/folders");
    ASSERT_TRUE(inventory(out, files, error)) << error;
    EXPECT_EQ(files.size(), 1u);
}

// Covers publish failures: empty output, where a folder holding only empty folders counts as
// empty, a missing folder, an upper-case key and an empty key.
TEST(GenerationRecord, PublishFailuresLeaveTheOldRecord) {
    TempFolder dir;
    writeFile(dir / "out/a.cpp", "a");
    std::string error;
    ASSERT_TRUE(publishCachedOutputs(dir / "main.record", kKey, dir / "out", error)) << error;
    std::string before = readFile(dir / "main.record");

    fs::create_directories(dir / "empty/sub");
    struct Case {
        std::string key;
        fs::path out;
        const char* error;
    } cases[] = {
        {kKey, dir / "empty", "cannot cache empty generated output"},
        {kKey, dir / "absent", "generated output directory is missing"},
        {std::string(64, 'F'), dir / "out", "cannot publish an invalid generation key"},
        {"", dir / "out", "cannot publish an invalid generation key"},
    };
    // After the loop the folder must hold exactly out, empty and main.record, so a temporary file
    // left beside the record by a failed publish would raise the count above three.
    for (const auto& c : cases) {
        // Two cases expect the same text, so a message left over from the previous case would pass
        // even if this call set none.
        error.clear();
        EXPECT_FALSE(publishCachedOutputs(dir / "main.record", c.key, c.out, error));
        EXPECT_EQ(error, c.error);
        // The record keeps its earlier bytes after every failed publish.
        EXPECT_EQ(readFile(dir / "main.record"), before);
    }
    // Nothing but the record is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}
