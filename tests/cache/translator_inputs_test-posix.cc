/*
 * Tests how the translator's dependency listing becomes cache inputs. parseTranslatorListing reads
 * a log whose listing starts after a "KELVANE_PRODUCER_DEPS 1" line and takes quoted or bare
 * paths. It resolves relative paths against the working folder and names each input by file name.
 * translatorInputs first runs the translator with --producer-dependencies to write that log. Any
 * failure must leave the input list empty and give one of a few fixed error texts.
 */
#include <sys/stat.h>

#include "setup/cache/cache_key.h"
#include "tests/support/test_files.h"

using namespace verdax::setup;
using verdax::testing::TempFolder;
using verdax::testing::writeFile;
namespace fs = std::filesystem;

namespace {

struct Listed {
    bool ok;
    std::string error;
    std::vector<CacheInput> inputs;
};

// Each call overwrites the same producer.log, so the cases in a loop can share one TempFolder.
Listed parse(const TempFolder& dir, const std::string& listing) {
    writeFile(dir / "producer.log", listing);
    Listed result;
    result.ok =
        detail::parseTranslatorListing("/opt/kel_vane", "/release", dir / "producer.log", result.inputs, result.error);
    return result;
}

}  // namespace

TEST(TranslatorListing, ReadsQuotedAndBarePaths) {
    TempFolder dir;
    // Lines before the marker are skipped and a trailing carriage return is tolerated. Inside
    // quotes, a doubled backslash gives one backslash and a backslash before a quote gives a
    // quote, as input 3 shows.
    Listed listed = parse(dir,
                          "kel_vane 0.3 starting\n"
                          "KELVANE_PRODUCER_DEPS 1\r\n"
                          "\"/opt/lib/libkv core.so\"   tables/ops.bin\n"
                          "\"rel\\\\dir/quo\\\"te.dat\"\n");
    ASSERT_TRUE(listed.ok) << listed.error;
    ASSERT_EQ(listed.inputs.size(), 4u);
    // The translator itself comes first, ahead of its sorted dependencies.
    EXPECT_EQ(listed.inputs[0].name, "translator");
    EXPECT_EQ(listed.inputs[0].file, "/opt/kel_vane");
    // Named by file name, in ascending order; relative paths are taken against the working folder.
    EXPECT_EQ(listed.inputs[1].name, "translator-dependency/libkv core.so");
    EXPECT_EQ(listed.inputs[1].file, "/opt/lib/libkv core.so");
    EXPECT_EQ(listed.inputs[2].name, "translator-dependency/ops.bin");
    EXPECT_EQ(listed.inputs[2].file, "/release/tables/ops.bin");
    EXPECT_EQ(listed.inputs[3].name, "translator-dependency/quo\"te.dat");
    EXPECT_EQ(listed.inputs[3].file, "/release/rel\\dir/quo\"te.dat");
}

TEST(TranslatorListing, Failures) {
    // The failures are a missing marker, a version other than 1, a marker not at the start of its
    // line, and no paths after the marker. The ambiguous cases are two paths with the same file
    // name, even in different folders. The incomplete cases are an unterminated quote and a
    // trailing escape at the end of input.
    struct Case {
        const char* listing;
        const char* error;
    } cases[] = {
        {"", "translator dependency identity unavailable"},
        {"KELVANE_PRODUCER_DEPS 2\na.so\n", "translator dependency identity unavailable"},
        {" KELVANE_PRODUCER_DEPS 1\na.so\n", "translator dependency identity unavailable"},
        {"KELVANE_PRODUCER_DEPS 1\n", "empty translator dependency identity"},
        {"KELVANE_PRODUCER_DEPS 1\n  \n\t\n", "empty translator dependency identity"},
        {"KELVANE_PRODUCER_DEPS 1\n/a/x.so /b/x.so\n", "ambiguous translator dependency identity"},
        {"KELVANE_PRODUCER_DEPS 1\nx.so \"sub/x.so\"\n", "ambiguous translator dependency identity"},
        {"KELVANE_PRODUCER_DEPS 1\na.so \"b.so\n", "incomplete translator dependency identity"},
        {"KELVANE_PRODUCER_DEPS 1\na.so \"b.so\\", "incomplete translator dependency identity"},
    };
    TempFolder dir;
    for (const auto& c : cases) {
        Listed listed = parse(dir, c.listing);
        EXPECT_FALSE(listed.ok) << c.listing;
        EXPECT_EQ(listed.error, c.error) << c.listing;
        EXPECT_TRUE(listed.inputs.empty()) << c.listing;
    }
    std::vector<CacheInput> inputs;
    std::string error;
    // A log that does not exist counts as a missing listing.
    EXPECT_FALSE(detail::parseTranslatorListing("t", "/", dir / "absent.log", inputs, error));
    EXPECT_EQ(error, "translator dependency identity unavailable");
}

TEST(TranslatorInputs, RunsTheTranslatorInTheWorkingFolder) {
    TempFolder dir;
    writeFile(dir / "release/lib/ops.tbl", "ops");
    // The script exits with 9 unless given --producer-dependencies and writes a line to standard
    // error. It lists a relative table plus its own path $0 in quotes, so the translator also
    // appears as its own dependency.
    writeFile(dir / "kel_vane",
              "#!/bin/sh\n"
              "[ \"$1\" = --producer-dependencies ] || exit 9\n"
              "echo 'kel_vane: listing dependencies' >&2\n"
              "echo KELVANE_PRODUCER_DEPS 1\n"
              "echo \"lib/ops.tbl \\\"$0\\\"\"\n");
    fs::permissions(dir / "kel_vane", fs::perms::owner_all);
    // An old listing is never read again: each run starts a new one.
    writeFile(dir / "logs/producer.log", "KELVANE_PRODUCER_DEPS 1\nstale.so\n");

    std::vector<CacheInput> inputs;
    std::string error;
    // stale.so must not appear: the result is the translator, the script as its own dependency,
    // and ops.tbl resolved under release.
    ASSERT_TRUE(translatorInputs(dir / "kel_vane", dir / "release", dir / "logs/producer.log", inputs, error)) << error;
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[0].name, "translator");
    EXPECT_EQ(inputs[1].name, "translator-dependency/kel_vane");
    EXPECT_EQ(inputs[1].file, dir / "kel_vane");
    EXPECT_EQ(inputs[2].name, "translator-dependency/ops.tbl");
    EXPECT_EQ(inputs[2].file, dir / "release/lib/ops.tbl");
    EXPECT_EQ(cacheKey(inputs, {}, error).size(), 64u) << error;

    struct Case {
        const char* what;
        std::string script;
        bool cancelled;
    } cases[] = {
        {"failing translator", "#!/bin/sh\necho KELVANE_PRODUCER_DEPS 1\necho a.so\nexit 3\n", false},
        {"no marker", "#!/bin/sh\necho a.so\n", false},
        {"cancelled", "#!/bin/sh\nsleep 5\necho KELVANE_PRODUCER_DEPS 1\necho a.so\n", true},
    };
    // A nonzero exit fails even with a valid listing, a missing marker fails, and a cancel flag
    // that is already set fails the run.
    for (const auto& c : cases) {
        writeFile(dir / "kel_vane", c.script);
        std::atomic<bool> cancel{c.cancelled};
        inputs.clear();
        EXPECT_FALSE(
            translatorInputs(dir / "kel_vane", dir / "release", dir / "logs/producer.log", inputs, error, &cancel))
            << c.what;
        EXPECT_EQ(error, "translator dependency identity unavailable") << c.what;
        EXPECT_TRUE(inputs.empty()) << c.what;
    }
    // A translator that does not exist gives the same error.
    EXPECT_FALSE(translatorInputs(dir / "absent", dir / "release", dir / "logs/producer.log", inputs, error));
    EXPECT_EQ(error, "translator dependency identity unavailable");
}
