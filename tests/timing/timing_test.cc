/*
 * Checks the timing library against exact expected text: quote's JSON escaping, the shape of run
 * ids, the lines a Session and its Stages write, and the verdicts of checkTimingText.
 * SessionFixture captures the lines in a string stream and takes time from a lambda that reads its
 * `now`, so every at_us and duration_us below follows from those assignments. validText builds a
 * four-line record, and the last test corrupts it one way at a time, expecting the checker to
 * reject each copy and name its first bad line, counted from 1.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "timing/timing.h"
#include "timing/timing_check.h"

namespace kelvane::timing {
namespace {

TEST(Quote, EscapesExactlyTheBytesJsonNeeds) {
    struct Case {
        std::string text, quoted;
    } cases[] = {
        {"", "\"\""},
        {"A\t", "\"A\\t\""},
        {"\n\"\\\x01", "\"\\n\\\"\\\\\\u0001\""},
        {"\r\x1f", "\"\\r\\u001f\""},
        {"\x7f", "\"\x7f\""},
        {"Verdmoor \xc3\xa9\xe2\x82\xac", "\"Verdmoor \xc3\xa9\xe2\x82\xac\""},
        {std::string("a\0b", 3), "\"a\\u0000b\""},
    };
    for (const auto& c : cases) EXPECT_EQ(quote(c.text), c.quoted) << c.text;
}

TEST(RunId, IsMicrosecondsThenSequence) {
    std::string first = newRunId();
    std::string second = newRunId();
    std::regex shape("([0-9]+)-([0-9]+)");
    std::smatch a, b;
    ASSERT_TRUE(std::regex_match(first, a, shape)) << first;
    ASSERT_TRUE(std::regex_match(second, b, shape)) << second;
    EXPECT_NE(first, second);
    // The number after the dash must grow by exactly one between two calls in a row, whatever the
    // microsecond part does.
    EXPECT_EQ(std::stoull(b[2].str()), std::stoull(a[2].str()) + 1);
    // A count of microseconds since 1970 has 16 digits for the next few centuries.
    EXPECT_EQ(a[1].str().size(), 16u);
}

struct SessionFixture : ::testing::Test {
    std::ostringstream out;
    std::int64_t now = 100;
    // The clock lambda captures `this`, so a test moves time by assigning `now` before a stage
    // begins or finishes.
    Session session{&out, "77-1", "verdax_setup", "", [this] { return now; }};

    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::istringstream in(out.str());
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }
};

// Trace: root is given an explicit begin time of 0, so it prints at_us 0 although the clock reads
// 100. Step takes 250 from the clock and ends at 400, giving a duration of 150, while root's
// duration is 400 − 0 = 400. Counts and fields come out in key order (bytes before units, error
// before note). Root's end line carries "counts":{} although it has none, but it leaves out
// fields.
TEST_F(SessionFixture, WritesTheLineLayoutByteForByte) {
    {
        Stage root(&session, "setup", 0, "", 0);
        now = 250;
        Stage step(&session, "generate", root.id, "ovl01");
        step.counts["units"] = 3;
        step.counts["bytes"] = 12;
        step.fields["note"] = "a\nb";
        step.fields["error"] = "x";
        now = 400;
        step.finish("success");
        // Root finishes after step, so its end line is the last one: end lines follow the order of
        // the finish calls.
        root.finish("failed");
    }
    const std::string head =
        "{\"schema\":1,\"clock\":\"process-steady\",\"run\":\"77-1\",\"producer\":\"verdax_setup\",";
    std::vector<std::string> expected = {
        head + "\"profile\":\"\",\"id\":1,\"parent\":0,\"stage\":\"setup\",\"event\":\"begin\",\"at_us\":0}",
        head + "\"profile\":\"ovl01\",\"id\":2,\"parent\":1,\"stage\":\"generate\",\"event\":\"begin\",\"at_us\":250}",
        head +
            "\"profile\":\"ovl01\",\"id\":2,\"parent\":1,\"stage\":\"generate\",\"event\":\"end\",\"at_us\":400,"
            "\"duration_us\":150,\"result\":\"success\",\"counts\":{\"bytes\":12,\"units\":3},"
            "\"fields\":{\"error\":\"x\",\"note\":\"a\\nb\"}}",
        head +
            "\"profile\":\"\",\"id\":1,\"parent\":0,\"stage\":\"setup\",\"event\":\"end\",\"at_us\":400,"
            "\"duration_us\":400,\"result\":\"failed\",\"counts\":{}}",
    };
    EXPECT_EQ(lines(), expected);
    EXPECT_EQ(out.str().back(), '\n');
    EXPECT_TRUE(session.healthy.load());
}

TEST_F(SessionFixture, RecordWritesCountsOnBeginOnlyWhenGiven) {
    session.profile = "main";
    // An empty profile argument falls back to session.profile ("main"), while "p" overrides it. A
    // begin line carries counts or fields only when they are non-empty, and a negative at_us is
    // written as given.
    session.record(9, 4, "x", "", "begin", -5, 0, "", {{"k", 1}}, {});
    session.record(9, 4, "x", "p", "begin", 5, 0, "", {}, {{"f", "\x01"}});
    const std::string head =
        "{\"schema\":1,\"clock\":\"process-steady\",\"run\":\"77-1\",\"producer\":\"verdax_setup\",";
    std::vector<std::string> expected = {
        head +
            "\"profile\":\"main\",\"id\":9,\"parent\":4,\"stage\":\"x\",\"event\":\"begin\",\"at_us\":-5,\"counts\":{"
            "\"k\":1}}",
        head +
            "\"profile\":\"p\",\"id\":9,\"parent\":4,\"stage\":\"x\",\"event\":\"begin\",\"at_us\":5,\"fields\":{\"f\":"
            "\"\\u0001\"}}",
    };
    EXPECT_EQ(lines(), expected);
}

TEST_F(SessionFixture, StageEndsOnceAndIncompleteWhenAbandoned) {
    {
        Stage twice(&session, "twice", 0);
        twice.finish("success");
        twice.finish("failed");
        Stage abandoned(&session, "abandoned", twice.id);
    }
    auto written = lines();
    ASSERT_EQ(written.size(), 4u);
    EXPECT_NE(written[1].find("\"result\":\"success\""), std::string::npos);
    EXPECT_NE(written[3].find("\"stage\":\"abandoned\",\"event\":\"end\""), std::string::npos);
    EXPECT_NE(written[3].find("\"result\":\"incomplete\""), std::string::npos);
}

// Without a session the stage takes no id, and finish has nothing to write to.
TEST(Stage, WithoutSessionDoesNothing) {
    Stage stage(nullptr, "nothing", 0);
    stage.counts["x"] = 1;
    stage.finish("success");
    EXPECT_EQ(stage.id, 0u);
}

TEST(Session, FullDiskClearsHealthButLaterLinesAreStillTried) {
    // On Linux /dev/full opens but every write fails for lack of space, so the first begin line
    // already clears healthy.
    std::ofstream full("/dev/full");
    ASSERT_TRUE(full.is_open());
    Session session(&full, "1-1", "verdax_setup", "", [] { return 0; });
    {
        Stage stage(&session, "setup", 0, "", 0);
        EXPECT_FALSE(session.healthy.load());
        // Clearing the stream's error state makes finish really attempt its write. Healthy still
        // stays false afterwards: a failure is never undone.
        full.clear();
        stage.finish("success");
    }
    EXPECT_FALSE(session.healthy.load());
    EXPECT_EQ(session.nextId.load(), 1u);
}

// The checker reads the whole text, so a line torn or interleaved by another thread, or a begin id
// out of order, fails it.
TEST(Session, ThreadsNeverInterleaveLinesAndBeginIdsStayInOrder) {
    std::ostringstream out;
    Session session(&out, "1-1", "p", "", [] { return 1; });
    {
        Stage root(&session, "root", 0, "", 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&session, &root, t] {
                for (int i = 0; i < 200; ++i) {
                    Stage stage(&session, "worker", root.id, "t" + std::to_string(t));
                    stage.fields["text"] = std::string(50, static_cast<char>('a' + t));
                    stage.finish("success");
                }
            });
        }
        for (auto& thread : threads) thread.join();
    }
    std::size_t lines = 0, badLine = 0;
    std::string error;
    EXPECT_TRUE(checkTimingText(out.str(), lines, badLine, error)) << badLine << ": " << error;
    // Each of the 4 threads writes 200 stages of two lines each, and root adds its own begin and
    // end: 2 + 1600 = 1602.
    EXPECT_EQ(lines, 2u + 4 * 200 * 2);
}

// A small valid record: two nested stages.
std::string validText() {
    // Root begins at the explicit 0, and child begins and ends at clock 10, so its duration is 0.
    // Child's field key has non-ASCII bytes and its value needs escaped quotes and a tab. Lines:
    // root begin, child begin, child end, root end.
    std::ostringstream out;
    Session session(&out, "5-2", "verdax_setup", "", [] { return 10; });
    Stage root(&session, "setup", 0, "", 0);
    {
        Stage child(&session, "check", root.id);
        child.fields["t\xc3\xa9xt"] = "\"quoted\"\t";
        child.finish("success");
    }
    root.finish("success");
    return out.str();
}

TEST(TimingCheck, AcceptsWhatTheSessionWrites) {
    std::size_t lines = 0, badLine = 0;
    std::string error;
    EXPECT_TRUE(checkTimingText(validText(), lines, badLine, error)) << error;
    EXPECT_EQ(lines, 4u);
}

TEST(TimingCheck, NamesTheFirstLineThatBreaksTheLayout) {
    const std::string text = validText();
    // `nth` counts the earlier occurrences to skip: 0 replaces the first, and 2 on "\"schema\":1"
    // replaces the one on the third line.
    auto replaced = [&](const std::string& from, const std::string& to, std::size_t nth = 0) {
        std::string result = text;
        std::size_t at = result.find(from);
        for (std::size_t i = 0; i < nth; ++i) at = result.find(from, at + 1);
        EXPECT_NE(at, std::string::npos) << from;
        return result.replace(at, from.size(), to);
    };
    // Returns the 0-based line `index` with its line feed restored, for building truncated or
    // reordered records.
    auto lineOf = [&](std::size_t index) {
        std::istringstream in(text);
        std::string line;
        for (std::size_t i = 0; i <= index; ++i) std::getline(in, line);
        return line + "\n";
    };
    struct Case {
        const char* what;
        std::string text;
        std::size_t badLine;
    } cases[] = {
        {"keys swapped",
         replaced("\"run\":\"5-2\",\"producer\":\"verdax_setup\"", "\"producer\":\"verdax_setup\",\"run\":\"5-2\""), 1},
        {"end without counts", replaced(",\"counts\":{}", ""), 3},
        {"begin with a result", replaced("\"at_us\":10}", "\"at_us\":10,\"result\":\"x\"}"), 2},
        {"begin with counts", replaced("\"at_us\":10}", "\"at_us\":10,\"counts\":{}}"), 2},
        {"begin with fields", replaced("\"at_us\":0}", "\"at_us\":0,\"fields\":{\"a\":\"b\"}}"), 1},
        {"schema 2", replaced("\"schema\":1", "\"schema\":2", 2), 3},
        {"unknown event", replaced("\"event\":\"begin\"", "\"event\":\"start\"", 1), 2},
        {"stage never ended", lineOf(0) + lineOf(1) + lineOf(2), 1},
        {"end of a stage never begun", lineOf(2), 1},
        {"ids not increasing", replaced("\"id\":2", "\"id\":1"), 2},
        {"another run", lineOf(0) + replaced("5-2", "5-3", 1).substr(lineOf(0).size()), 2},
        {"no final line feed", text.substr(0, text.size() - 1), 4},
        {"text after the object", replaced("}\n", "} \n"), 1},
        {"end that does not match",
         replaced("\"stage\":\"check\",\"event\":\"end\"", "\"stage\":\"chock\",\"event\":\"end\""), 3},
        {"duration that does not match", replaced("\"duration_us\":0", "\"duration_us\":3"), 3},
        {"unsorted fields", replaced("{\"t\xc3\xa9xt\"", "{\"z\":\"\",\"t\xc3\xa9xt\""), 3},
        {"escape quote never writes", replaced("\\t", "\\u0009"), 3},
        {"raw tab", replaced("\\t", "\t"), 3},
        {"leading zero", replaced("\"id\":1", "\"id\":01"), 1},
        // A run's record holds at least the begin line of its root stage.
        {"no line at all", "", 1},
    };
    for (const auto& c : cases) {
        std::size_t lines = 0, badLine = 0;
        std::string error;
        EXPECT_FALSE(checkTimingText(c.text, lines, badLine, error)) << c.what;
        EXPECT_EQ(badLine, c.badLine) << c.what << ": " << error;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

}  // namespace
}  // namespace kelvane::timing
