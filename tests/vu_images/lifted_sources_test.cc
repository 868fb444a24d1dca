// The generated VU source files of the demo disc: header, functions, registration forms, log lines, and
// the partition into compilation units.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "demo/vu/demo_vu.h"
#include "runtime/ps2_vu1_lift.h"
#include "tests/support/test_files.h"
#include "tests/vu_images/lifted_functions.h"
#include "vu1lift/decode.h"
#include "vu1lift/lifted_header.h"
#include "vu1lift/lifted_sources.h"
#include "vu1lift/vu_tables.h"

namespace verdax::testing {
namespace {

namespace fs = std::filesystem;
namespace lift = verdax::vu1lift;
namespace dv = verdax::demo::vu;

// Path to the demo executable that every lifting run in this file reads.
const fs::path kExe = fs::path(VERDAX_DEMO_FILES) / "verdax" / "SLES_000.01";

// Splits on newlines with getline, so a trailing newline adds no empty last element, while
// "a\n\nb" gives "a", "", "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// Writes the value as 16 zero-padded lowercase hex digits. This is the form the hash field of a
// generated registration row takes after "0x". The 17th byte holds the terminator.
std::string hex16(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Returns the first VU1 demo row with this label. If none matches, it throws out_of_range carrying
// the label, so a mistyped label fails the test instead of reading a wrong row.
const dv::DemoSegment& demoRow(const std::string& label) {
    for (const dv::DemoSegment& row : dv::vuDemo().vu1)
        if (row.label == label) return row;
    throw std::out_of_range(label);
}

// Holds everything one generateLiftedVu1 run hands back: the source, the error, each log line,
// each label passed to the region callback, and the named output units.
struct Vu1 {
    std::string source, error;
    std::vector<std::string> log, regionQueries;
    std::map<std::string, std::string> units;
    bool ok = false;
};

// The function-local static runs the VU1 lift only once and shares the result with every test. A
// failed run is shared too, which is why each test asserts ok first.
const Vu1& vu1() {
    static const Vu1 result = [] {
        Vu1 r;
        r.ok = lift::generateLiftedVu1(
            kExe, r.source, r.error, [&r](const std::string& line) { r.log.push_back(line); },
            [&r](const std::string& label) {
                // Records every queried label and answers true for each one.
                // Vu1LogsEverySegmentInTableOrder compares this record with vu1SegmentLabels().
                r.regionQueries.push_back(label);
                return true;
            },
            &r.units);
        return r;
    }();
    return result;
}

TEST(LiftedSources, HeaderStartsEveryFile) {
    const std::vector<std::string> header = lines(lift::liftedSourceHeader());
    // The header is 67 lines. It opens with the runtime include, has the using line at index 9,
    // and closes the namespace on its last line.
    ASSERT_EQ(header.size(), 67u);
    EXPECT_EQ(header.front(), "#include \"runtime/ps2_vu1_lift.h\"");
    EXPECT_EQ(header[9], "using vl::V;");
    EXPECT_EQ(header.back(), "} // namespace");
    ASSERT_TRUE(vu1().ok) << vu1().error;
    // rfind(x, 0) == 0 is a prefix test: the source must start with the header followed by a blank
    // line.
    EXPECT_EQ(vu1().source.rfind(lift::liftedSourceHeader() + "\n\n", 0), 0u);
    // Only the .cpp units must begin with the header; the sources list is a plain text unit.
    for (const auto& [name, text] : vu1().units) {
        if (name.find(".cpp") != std::string::npos) {
            EXPECT_EQ(text.rfind(lift::liftedSourceHeader(), 0), 0u) << name;
        }
    }
}

TEST(LiftedSources, Vu1LogsEverySegmentInTableOrder) {
    ASSERT_TRUE(vu1().ok) << vu1().error;
    const auto& log = vu1().log;
    // There are 57 log lines, one per VU1 segment, in the order of vu1SegmentLabels().
    ASSERT_EQ(log.size(), 57u);
    EXPECT_EQ(vu1().regionQueries, vu1SegmentLabels());
    for (std::size_t n = 0; n < log.size(); ++n) {
        const dv::DemoSegment& row = demoRow(vu1SegmentLabels()[n]);
        // The quellmark segment's footprint starts at 0x05F0, below its 0x0600 entry, so its
        // length is counted from there. The PC printed is still the entry. For example, a last of
        // 0x0700 gives 0x0700 - 0x05F0 + 8 = 280 bytes.
        const uint32_t start = row.label == "lift_quellmark_49f6_0600" ? 0x05F0 : row.entry;
        char expected[160];
        std::snprintf(expected, sizeof expected, "Translating %s (PC=0x%04x, len=%uB)...", row.label.c_str(), row.entry,
                      row.last - start + 8);
        EXPECT_EQ(log[n], expected);
    }
}

TEST(LiftedSources, RegistrationForms) {
    ASSERT_TRUE(vu1().ok) << vu1().error;
    const std::string& source = vu1().source;
    const dv::VuDemo& demo = dv::vuDemo();
    auto contains = [&source](const std::string& text) { return source.find(text) != std::string::npos; };

    // A plain segment: its footprint from the entry.
    const dv::DemoSegment& mesh = demoRow("lift_battle_mesh_0800");
    const std::vector<uint8_t> meshImage = dv::completeImage(demo.image(mesh.image));
    // The length runs from the entry through the final 8-byte pair at last, inclusive.
    const uint32_t meshLength = mesh.last + 8 - mesh.entry;
    // This is the plain row form: footprint hash, entry pc, function, length.
    EXPECT_TRUE(contains("\n    { 0x" +
                         hex16(vl::footprintHash(meshImage.data(), meshImage.size(), 0x0800, meshLength)) +
                         "ull, 0x0800, lift_battle_mesh_0800, " + std::to_string(meshLength) + "u },\n"));

    // Its subroutine sits below the entry: the footprint starts there and says so.
    const dv::DemoSegment& well = demoRow("lift_quellmark_49f6_0600");
    const std::vector<uint8_t> wellImage = dv::completeImage(demo.image(well.image));
    const uint32_t wellLength = well.last + 8 - 0x05F0;
    // When the footprint starts below the entry, the row carries a fifth field with that start,
    // here 0x05f0u.
    EXPECT_TRUE(contains("\n    { 0x" +
                         hex16(vl::footprintHash(wellImage.data(), wellImage.size(), 0x05F0, wellLength)) +
                         "ull, 0x0600, lift_quellmark_49f6_0600, " + std::to_string(wellLength) + "u, 0x05f0u },\n"));

    // The stream start jumps over other code to its loop: two runs.
    const dv::DemoSegment& stream = demoRow("lift_battle_stream_0000");
    const std::vector<uint8_t> streamImage = dv::completeImage(demo.image(stream.image));
    // The stream is hashed as two runs: 40 bytes from 0x0000 and then the loop from 0x00F0 through
    // last. The bytes between them are left out.
    const uint32_t loopLength = stream.last + 8 - 0x00F0;
    const std::string runs = "static const uint32_t kRuns_lift_battle_stream_0000[] = { 0x0000u, 40u, 0x00f0u, " +
        std::to_string(loopLength) + "u };";
    EXPECT_TRUE(contains("\n\n" + runs + "\n\n"));
    // The hash is chained. FNV-1a starts from the footprint basis over the first run and continues
    // from that result over the loop bytes. The row then gives length 0u, ~0u, false, the runs
    // array and its count 2 instead of a single span.
    uint64_t runsHash = vl::fnv1a(vl::kFootprintBasis, streamImage.data(), 40);
    runsHash = vl::fnv1a(runsHash, streamImage.data() + 0xF0, loopLength);
    EXPECT_TRUE(
        contains("\n    { 0x" + hex16(runsHash) +
                 "ull, 0x0000, lift_battle_stream_0000, 0u, ~0u, false, kRuns_lift_battle_stream_0000, 2u },\n"));

    // Both flush rows carry the same hash, taken from 16 bytes at 0x0220 of the mesh image,
    // although the second row's pc is 0x0360. The closing brace must follow the 0x0360 row
    // directly.
    const uint64_t flush = vl::footprintHash(meshImage.data(), meshImage.size(), 0x0220, 16);
    EXPECT_TRUE(contains("\n    { 0x" + hex16(flush) + "ull, 0x0220, lift_flush_0220, 16u },\n    { 0x" + hex16(flush) +
                         "ull, 0x0360, lift_flush_0360, 16u },\n};\n"));
    // The flush function text is followed by a blank line and then by s_battle_registrations,
    // whose first line is the observed-registrations comment.
    EXPECT_TRUE(contains("\n\n" + lift::flushFunctionsText() +
                         "\n\nstatic const vl::Registration s_battle_registrations[] = {\n"
                         "    // Preserved observed full-image registrations (metadata only):\n"));
    const std::string tail =
        "static vl::Registrar s_battle_registrar(s_battle_registrations, sizeof(s_battle_registrations) / "
        "sizeof(s_battle_registrations[0]));\n";
    // The source must end with the Registrar, whose count comes from the sizeof ratio of the
    // array.
    EXPECT_EQ(source.substr(source.size() - tail.size()), tail);

    const std::vector<std::string> all = lines(source);
    const auto observed =
        std::find(all.begin(), all.end(), "    // Preserved observed full-image registrations (metadata only):");
    ASSERT_NE(observed, all.end());
    // The observed block fills the 165 lines after its comment. A blank line and then the
    // subroutine-level comment follow.
    EXPECT_EQ(observed[166], "");
    EXPECT_EQ(observed[167], "    // Subroutine-level footprint registrations (matches across all dynamic images):");
    // The first observed registration is printed on the line right after the comment, with length
    // 0u.
    const lift::ObservedRegistration& first = lift::observedRegistrations()[0];
    char line[160];
    std::snprintf(line, sizeof line, "    { 0x%016llxull, 0x%04x, %s, 0u },",
                  static_cast<unsigned long long>(first.hash), first.pc, first.label);
    EXPECT_EQ(observed[1], line);
    // This counts every row line from after the subroutine-level comment to the end of the source,
    // so rows of any later group are included in the 59.
    EXPECT_EQ(
        std::count_if(observed + 168, all.end(), [](const std::string& l) { return l.rfind("    { 0x", 0) == 0; }), 59);
}

TEST(LiftedSources, UnitsHoldTheFunctionsAndTheMainFileTheRest) {
    ASSERT_TRUE(vu1().ok) << vu1().error;
    const auto& units = vu1().units;
    ASSERT_TRUE(units.count("verdax_vu1_lifted.cpp"));
    ASSERT_TRUE(units.count("verdax_vu1_unit_000.cpp"));
    // This builds the expected manifest: a format line, the main file, then each unit in std::map
    // order. Zero-padded names make that order numeric.
    std::string list = "verdax-vu1-sources-1\nverdax_vu1_lifted.cpp\n";
    for (const auto& [name, text] : units)
        if (name.rfind("verdax_vu1_unit_", 0) == 0) {
            list += name + "\n";
            // A unit may hold at most the header, two newlines and 524288 bytes of functions.
            EXPECT_LE(text.size(), lift::liftedSourceHeader().size() + 2 + 524288u) << name;
        }
    EXPECT_EQ(units.at("verdax_vu1_sources.txt"), list);
    // Every manifest line but the format line names a unit, and the manifest is itself a unit, so
    // the two counts match.
    EXPECT_EQ(units.size(), std::count(list.begin(), list.end(), '\n') + 0u);
    const std::string& main = units.at("verdax_vu1_lifted.cpp");
    // The main file holds forward declarations separated by blank lines and the run tables, but no
    // function bodies.
    EXPECT_NE(main.find("\nvoid lift_opening_dd3d_02a0(vl::Run &c);\n\nvoid lift_opening_4ded_02a8(vl::Run &c);\n"),
              std::string::npos);
    EXPECT_EQ(main.find("\nvoid lift_opening_dd3d_02a0(vl::Run &c)\n{"), std::string::npos) << "no function bodies";
    EXPECT_NE(main.find("kRuns_lift_battle_stream_0000[]"), std::string::npos);
}

TEST(LiftedSources, FailuresInTheLogCallbackEndTheRun) {
    std::string source, error;
    int calls = 0;
    // The third log call throws. The run must then return false, put the exception's message in
    // error, and make no further log calls.
    EXPECT_FALSE(lift::generateLiftedVu1(kExe, source, error, [&calls](const std::string&) {
        if (++calls == 3) throw std::runtime_error("cancelled");
    }));
    EXPECT_EQ(error, "cancelled");
    EXPECT_EQ(calls, 3);
}

TEST(LiftedSources, Vu0) {
    std::string source, error;
    std::vector<std::string> log;
    ASSERT_TRUE(lift::generateLiftedVu0(kExe, source, error, [&log](const std::string& line) { log.push_back(line); }))
        << error;
    // VU0 mode must be off again once the call returns.
    EXPECT_FALSE(lift::vu0Mode()) << "the VU0 mode ends with the run";
    ASSERT_EQ(log.size(), 8u);
    const dv::VuDemo& demo = dv::vuDemo();
    std::string registrations = "static const vl::Registration s_vu0_registrations[] = {\n";
    for (std::size_t n = 0; n < 8; ++n) {
        const dv::DemoSegment& row = demo.vu0[n];
        char expected[160];
        std::snprintf(expected, sizeof expected, "Translating %s (VU0 pc=0x%04x, %u pairs)...", row.label.c_str(),
                      row.entry, (row.last - row.entry) / 8 + 1);
        EXPECT_EQ(log[n], expected);
        // VU0 rows use the image key itself as the hash, followed by 0u, ~0u and true. The last
        // row gets no newline because the closing text starts with "\n};".
        std::snprintf(expected, sizeof expected, "    { 0x%sull, 0x%04x, %s, 0u, ~0u, true },%s",
                      dv::imageKey(demo.image(row.image)).c_str(), row.entry, row.label.c_str(), n < 7 ? "\n" : "");
        registrations += expected;
    }
    registrations +=
        "\n};\nstatic vl::Registrar s_vu0_registrar(s_vu0_registrations, sizeof(s_vu0_registrations) / "
        "sizeof(s_vu0_registrations[0]));\n";
    // The source opens with the header, a blank line and the body of vu0_fd5e_0050.
    EXPECT_EQ(source.rfind(lift::liftedSourceHeader() + "\n\nvoid vu0_fd5e_0050(vl::Run &c)\n", 0), 0u);
    // The registration block is preceded by a blank line and ends the source.
    EXPECT_EQ(source.substr(source.size() - registrations.size() - 2), "\n\n" + registrations);

    // A missing executable makes the call return false.
    EXPECT_FALSE(lift::generateLiftedVu0("/nonexistent/SLES_000.01", source, error));
    EXPECT_FALSE(lift::vu0Mode()) << "also after a failure";
}

TEST(LiftedSources, Partition) {
    const std::string header = "// header\n";
    const std::vector<std::pair<std::string, std::string>> segments = {
        {"a", "void a(vl::Run &c) {}"}, {"b", "void b(vl::Run &c) { /* bb */ }"}, {"c", "void c(vl::Run &c) {}"}};
    // The expected main file has the header, then each declaration after a newline with blank
    // lines between them, then two newlines, the run tables, a blank line and the registration
    // text.
    const std::string main = header + "\nvoid a(vl::Run &c);\n\nvoid b(vl::Run &c);\n\nvoid c(vl::Run &c);\n" +
        "\n\nstatic int kRuns_x;\n\nREGISTRATIONS";
    // ab is the size of a and b joined by a blank line, the smallest limit that packs both into
    // one unit. With limit 1, each segment still gets its own unit although it is larger than the
    // limit. With ab - 1 all three split. With 1 << 20 all three share one unit.
    const std::size_t ab = segments[0].second.size() + 2 + segments[1].second.size();
    const struct {
        std::size_t limit;
        std::vector<std::string> units;
    } cases[] = {
        {1, {segments[0].second, segments[1].second, segments[2].second}},
        {ab, {segments[0].second + "\n\n" + segments[1].second, segments[2].second}},
        {ab - 1, {segments[0].second, segments[1].second, segments[2].second}},
        {1 << 20, {segments[0].second + "\n\n" + segments[1].second + "\n\n" + segments[2].second}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        const auto files =
            lift::partitionVu1Sources(header, segments, {"static int kRuns_x;"}, "REGISTRATIONS", c.limit);
        std::map<std::string, std::string> expected{{"verdax_vu1_lifted.cpp", main}};
        std::string list = "verdax-vu1-sources-1\nverdax_vu1_lifted.cpp\n";
        for (std::size_t n = 0; n < c.units.size(); ++n) {
            char name[48];
            std::snprintf(name, sizeof name, "verdax_vu1_unit_%03zu.cpp", n);
            // Each unit is the header, a blank line, and its bodies joined by blank lines.
            expected[name] = header + "\n\n" + c.units[n];
            list += std::string(name) + "\n";
        }
        expected["verdax_vu1_sources.txt"] = list;
        EXPECT_EQ(files, expected);
    }
    // Returns the runtime_error message, or an empty string if nothing was thrown.
    auto failure = [&](const std::vector<std::pair<std::string, std::string>>& input, std::size_t limit) {
        try {
            lift::partitionVu1Sources(header, input, {}, "", limit);
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    // A repeated label is rejected even when its body differs.
    EXPECT_EQ(failure({segments[0], segments[1], {"a", "void a(vl::Run &c) { /* again */ }"}}, 100),
              "duplicate VU1 segment");
    // An empty segment list or a zero limit is rejected.
    EXPECT_EQ(failure({}, 100), "invalid VU1 partition input");
    EXPECT_EQ(failure(segments, 0), "invalid VU1 partition input");
}

}  // namespace
}  // namespace verdax::testing
