// kel_vane as the setup program runs it: its dependency listing read by the setup program's own reader, its
// progress lines against the patterns the setup program follows, its output for an input with more bytes after the
// image, and a non-zero exit with a message for every configuration, map, input and function it cannot use.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "setup/cache/cache_key.h"
#include "tests/support/test_files.h"

namespace verdax::demo::test {
namespace {

namespace fs = std::filesystem;
using verdax::testing::readFile;
using verdax::testing::shellQuote;
using verdax::testing::TempFolder;
using verdax::testing::writeFile;

// VERDAX_BUILD_DIR and VERDAX_SOURCE_DIR are macros, so the tool and the committed sources are
// found without depending on the working directory.
const fs::path kKelVane = fs::path(VERDAX_BUILD_DIR) / "kel_vane";
const fs::path kSource = VERDAX_SOURCE_DIR;

struct ToolRun {
    int status = -1;
    std::string output;  // standard output and standard error
};

// Changes into folder before running, so relative arguments such as "missing.toml" resolve there.
// Every argument is shell-quoted, including an empty one, and 2>&1 merges standard error into the
// output, so a message is found whichever stream it went to.
ToolRun runKelVane(const std::vector<std::string>& arguments, const fs::path& folder = fs::current_path()) {
    std::string command = "cd " + shellQuote(folder.string()) + " && " + shellQuote(kKelVane.string());
    for (const std::string& argument : arguments) command += " " + shellQuote(argument);
    command += " 2>&1";
    ToolRun run;
    run.output = verdax::testing::commandOutput(command, &run.status);
    return run;
}

// Writes each value as four little-endian bytes, so 0x24020007 becomes 07 00 02 24 and a list of
// three words makes 12 bytes.
std::string words(std::initializer_list<uint32_t> values) {
    std::string bytes;
    for (uint32_t value : values)
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>(value >> (8 * i));
    return bytes;
}

// The 64-bit FNV-1a hash of the bytes, written as 16 lowercase hex digits, which is the form the
// map's fnv1a64 column holds.
std::string digest(const std::string& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
    char text[32];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// A small profile in a folder: 16 bytes before the image, the image (two functions at 0x00100000), 8 bytes after.
struct SmallProfile {
    // The 16 bytes match file_offset = 16, the two 12-byte functions make size = 24, twice starts
    // at 0x00100000 + 12 = 0x0010000C, and the 8 bytes of after lie beyond the image.
    std::string before = std::string(16, '\x55');
    // seven: addiu v0, zero, 7; jr ra; nop.  twice: sll v0, a0, 1; jr ra; nop
    std::string seven = words({0x24020007u, 0x03E00008u, 0x00000000u});
    std::string twice = words({0x00041040u, 0x03E00008u, 0x00000000u});
    std::string after = "trailing";
    // Kept as a member so that cases can strip the header or build rows on top of it.
    std::string mapHeader = "name,address,size,fnv1a64\n";

    std::string image() const { return seven + twice; }
    // The sizes are written once in decimal (12) and once in hex (0xC), so both forms must be
    // accepted. The digests come from the current seven and twice, so a case that changes them and
    // calls write keeps the map matching the new bytes.
    std::string map() const {
        return mapHeader + "seven,0x00100000,12," + digest(seven) + "\ntwice,0x0010000C,0xC," + digest(twice) + "\n";
    }
    // Every path is absolute inside folder, the output path ends in a slash, and the image section
    // repeats the layout of before and image.
    std::string config(const fs::path& folder) const {
        return "input = \"" + (folder / "game.bin").string() + "\"\nghidra_output = \"" +
            (folder / "map.csv").string() + "\"\noutput = \"" + (folder / "out").string() +
            "/\"\n\n[profile]\nname = \"small\"\n\n[image]\nfile_offset = 16\naddress = 0x00100000\nsize = 24\n";
    }
    // Writes the input, the map and the configuration; each refusal case then overwrites or
    // removes just one of them.
    void write(const fs::path& folder) const {
        writeFile(folder / "game.bin", before + image() + after);
        writeFile(folder / "map.csv", map());
        writeFile(folder / "small.toml", config(folder));
    }
};

// The tool must print the marker line itself. The setup program's own reader must then see exactly
// two inputs: the translator, and kel_vane as its dependency. fs::equivalent compares file
// identity rather than how the path is spelled.
TEST(KelVane, ListsItsOwnExecutableForTheSetupProgram) {
    const ToolRun run = runKelVane({"--producer-dependencies"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("KELVANE_PRODUCER_DEPS 1\n"), std::string::npos) << run.output;

    // The setup program's own reader of the listing, running the program as the setup does.
    TempFolder folder;
    std::vector<setup::CacheInput> inputs;
    std::string error;
    ASSERT_TRUE(setup::translatorInputs(kKelVane, folder.path(), folder.path() / "producer.log", inputs, error))
        << error;
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].name, "translator");
    EXPECT_EQ(inputs[1].name, "translator-dependency/kel_vane");
    EXPECT_TRUE(fs::equivalent(inputs[1].file, kKelVane)) << inputs[1].file;
}

// The run label holds quotes, so each line must carry it JSON-escaped as "run":"run \"7\"". Each
// line of output must be a progress line; rfind with position 0 is a starts-with test.
TEST(KelVane, ProgressLinesFollowThePatternsTheSetupProgramReads) {
    TempFolder folder;
    SmallProfile profile;
    profile.write(folder.path());
    const ToolRun run = runKelVane({(folder.path() / "small.toml").string(), "--timing-run", "run \"7\"",
                                    "--timing-profile", "small", "--timing-identity", "unavailable"});
    ASSERT_EQ(run.status, 0) << run.output;

    const std::regex stage("\"stage\":\"([a-z_]+)\""), event("\"event\":\"(begin|progress|end)\""),
        done("\"done\":([0-9]+)"), total("\"total\":([0-9]+)");
    std::vector<std::string> begun;
    // Per stage, the last done/total seen: within a stage, done may never fall back and may never
    // pass total.
    std::map<std::string, std::pair<uint64_t, uint64_t>> last;  // stage -> last done/total
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        ASSERT_EQ(line.rfind("[setup-timing] {", 0), 0u) << "a line that is not progress: " << line;
        EXPECT_EQ(line.back(), '}') << line;
        std::smatch s, e, d, t;
        ASSERT_TRUE(std::regex_search(line, s, stage)) << line;
        ASSERT_TRUE(std::regex_search(line, e, event)) << line;
        EXPECT_NE(line.find(",\"run\":\"run \\\"7\\\"\""), std::string::npos) << line;
        // Collects the stages in the order they begin; they must begin exactly as config,
        // input_map, analysis, output.
        if (e[1] == "begin") begun.push_back(s[1]);
        if (e[1] != "progress") continue;
        ASSERT_TRUE(std::regex_search(line, d, done) && std::regex_search(line, t, total)) << line;
        const uint64_t doneCount = std::stoull(d[1]), totalCount = std::stoull(t[1]);
        EXPECT_LE(doneCount, totalCount) << line;
        if (last.count(s[1])) {
            EXPECT_GE(doneCount, last[s[1]].first) << line;
        }
        last[s[1]] = {doneCount, totalCount};
    }
    EXPECT_EQ(begun, (std::vector<std::string>{"config", "input_map", "analysis", "output"}));
    // Analysis ends at 2 of 2 because the map lists two functions.
    EXPECT_EQ(last["analysis"], (std::pair<uint64_t, uint64_t>{2, 2}));
    // Counts the entries in the output folder, using a default-constructed directory_iterator as
    // the end; the output stage's final total must equal that count.
    const size_t files = static_cast<size_t>(std::distance(fs::directory_iterator(folder.path() / "out"), {}));
    EXPECT_EQ(last["output"], (std::pair<uint64_t, uint64_t>{files, files}));
    EXPECT_EQ(files, 3u);  // header, one source file, module
}

// The setup program runs every profile on the player's installed file, which may hold more after the image.
TEST(KelVane, OutputDependsOnTheImageAloneNotOnWhatFollowsIt) {
    TempFolder folder;
    // Takes the committed ovl00 configuration and points its input, function map and output at the
    // test's own files. Each pattern starts with a newline, so it only matches a key at the start
    // of a line, and "\noutput" leaves the ghidra_output line alone. The lambda returns each
    // output file's name mapped to its contents.
    auto translate = [&](const std::string& name, const std::string& input) {
        writeFile(folder.path() / (name + ".bin"), input);
        std::string config = readFile(kSource / "demo/recomp/verdax/overlays/ovl00/ovl00.toml");
        config = std::regex_replace(config, std::regex("\ninput = [^\n]*"),
                                    "\ninput = \"" + (folder.path() / (name + ".bin")).string() + "\"");
        config = std::regex_replace(
            config, std::regex("\nghidra_output = [^\n]*"),
            "\nghidra_output = \"" +
                (kSource / "demo/recomp/verdax/overlays/ovl00/ghidra_functions.code.csv").string() + "\"");
        config = std::regex_replace(config, std::regex("\noutput = [^\n]*"),
                                    "\noutput = \"" + (folder.path() / name).string() + "/\"");
        writeFile(folder.path() / (name + ".toml"), config);
        const ToolRun run = runKelVane({(folder.path() / (name + ".toml")).string()});
        EXPECT_EQ(run.status, 0) << run.output;
        std::map<std::string, std::string> files;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder.path() / name))
            files[entry.path().filename().string()] = readFile(entry.path());
        return files;
    };
    // The committed code part of ZID_00.IRU; an empty read stops the test before anything is
    // translated.
    const std::string code = readFile(kSource / "demo/game/bin/ZID_00.IRU");
    ASSERT_FALSE(code.empty());
    const auto plain = translate("ZID_00.IRU", code);
    // A 4096-byte tail whose byte i is (i * 13 + 5) mod 256, so byte 0 is 5, byte 1 is 18 and byte
    // 20 is 9. The tail is not all zeros, so real data follows the image.
    std::string tail(4096, '\0');
    for (size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<char>(i * 13 + 5);
    const auto longer = translate("ZID_00.IRU.longer", code + tail);
    ASSERT_EQ(plain.size(), 3u);
    ASSERT_EQ(plain.size(), longer.size());
    for (const auto& [name, text] : plain) {
        ASSERT_TRUE(longer.count(name)) << name;
        std::string other = longer.at(name);
        // Only the input's name in the banner differs.
        other = std::regex_replace(other, std::regex("ZID_00\\.IRU\\.longer"), "ZID_00.IRU");
        EXPECT_EQ(text, other) << name;
    }
}

// Exit codes group by what is refused: 2 for usage and options, 3 for the configuration or the
// map, 4 for the input, 5 for an instruction that cannot be translated, 6 for the output.
TEST(KelVane, RefusesWhatItCannotUse) {
    struct Case {
        const char* what;
        int exit;
        const char* message;  // part of the message
        // May be null for the cases that only change the command line.
        std::function<void(SmallProfile&, const fs::path&)> change;
        // Empty means the configuration path; {""} means no arguments at all; a first argument of
        // "CONFIG" is replaced by the configuration path.
        std::vector<std::string> arguments;  // instead of the configuration path
    };
    const uint32_t mfc0 = 0x40026000u;  // mfc0 v0, Status: coprocessor 0 is the runtime's
    const Case cases[] = {
        {"no arguments", 2, "usage: kel_vane", nullptr, {""}},
        {"an option first", 2, "usage: kel_vane", nullptr, {"--bogus"}},
        {"an option without its value", 2, "usage: kel_vane", nullptr, {"CONFIG", "--timing-run"}},
        {"an unknown option", 2, "unknown option --verbose", nullptr, {"CONFIG", "--verbose", "1"}},
        {"no configuration file", 3, "configuration", nullptr, {"missing.toml"}},
        {"not TOML",
         3,
         "line 1",
         [](SmallProfile&, const fs::path& f) { writeFile(f / "small.toml", "input = = 3\n"); },
         {}},
        {"no function map key",
         3,
         "needs a text value for ghidra_output",
         [](SmallProfile& p, const fs::path& f) {
             std::string c = p.config(f);
             // Removes the whole ghidra_output line, including its newline.
             writeFile(f / "small.toml", std::regex_replace(c, std::regex("ghidra_output[^\n]*\n"), ""));
         },
         {}},
        {"a number for a path",
         3,
         "needs a text value for output",
         [](SmallProfile& p, const fs::path& f) {
             std::string c = p.config(f);
             // The leading newline keeps ghidra_output from matching, so only output gets the
             // number.
             writeFile(f / "small.toml", std::regex_replace(c, std::regex("\noutput = [^\n]*"), "\noutput = 5"));
         },
         {}},
        {"a profile name with capitals",
         3,
         "profile.name \"Small\"",
         [](SmallProfile& p, const fs::path& f) {
             std::string c = p.config(f);
             // With the quotes included, only the profile name matches, since no path in the
             // configuration is the quoted word small.
             writeFile(f / "small.toml", std::regex_replace(c, std::regex("\"small\""), "\"Small\""));
         },
         {}},
        {"an image size that is no whole number of words",
         3,
         "non-zero multiple of 4",
         [](SmallProfile& p, const fs::path& f) {
             std::string c = p.config(f);
             // 22 is not a multiple of 4.
             writeFile(f / "small.toml", std::regex_replace(c, std::regex("size = 24"), "size = 22"));
         },
         {}},
        {"a negative offset",
         3,
         "image.file_offset",
         [](SmallProfile& p, const fs::path& f) {
             std::string c = p.config(f);
             writeFile(f / "small.toml", std::regex_replace(c, std::regex("file_offset = 16"), "file_offset = -16"));
         },
         {}},
        {"no function map",
         3,
         "cannot read the function map",
         [](SmallProfile&, const fs::path& f) { fs::remove(f / "map.csv"); },
         {}},
        {"a map without its header",
         3,
         "expected the header",
         [](SmallProfile& p, const fs::path& f) { writeFile(f / "map.csv", p.map().substr(p.mapHeader.size())); },
         {}},
        {"a map row with three fields",
         3,
         "line 2: expected name,address,size,fnv1a64",
         [](SmallProfile& p, const fs::path& f) { writeFile(f / "map.csv", p.mapHeader + "seven,0x00100000,12\n"); },
         {}},
        {"a map row with a bad digest",
         3,
         "unreadable address, size or digest",
         [](SmallProfile& p, const fs::path& f) {
             // The digest column is not hexadecimal, while the address and size stay valid.
             writeFile(f / "map.csv", p.mapHeader + "seven,0x00100000,12,12345678zzzzzzzz\n");
         },
         {}},
        {"overlapping functions",
         3,
         "seven and twice overlap",
         [](SmallProfile& p, const fs::path& f) {
             // seven now claims 16 bytes, ending at 0x00100010, which runs 4 bytes past twice's
             // start at 0x0010000C.
             writeFile(f / "map.csv",
                       p.mapHeader + "seven,0x00100000,16," + digest(p.seven) + "\ntwice,0x0010000C,12," +
                           digest(p.twice) + "\n");
         },
         {}},
        {"a map without functions",
         3,
         "lists no functions",
         [](SmallProfile& p, const fs::path& f) { writeFile(f / "map.csv", p.mapHeader + "\r\n\n"); },
         {}},
        {"no input",
         4,
         "cannot read the input",
         [](SmallProfile&, const fs::path& f) { fs::remove(f / "game.bin"); },
         {}},
        {"an input shorter than the image",
         4,
         "is shorter than its image",
         [](SmallProfile& p, const fs::path& f) { writeFile(f / "game.bin", p.before + p.seven); },
         {}},
        {"an input with other bytes",
         4,
         "function twice at 0x0010000C has other bytes",
         [](SmallProfile& p, const fs::path& f) {
             // The first word of twice is changed, so twice's digest in the map no longer matches
             // the input; seven's bytes stay the same.
             writeFile(f / "game.bin", p.before + p.seven + words({0x00041080u, 0x03E00008u, 0}) + p.after);
         },
         {}},
        {"a function outside the image",
         4,
         "it lies outside the image",
         [](SmallProfile& p, const fs::path& f) {
             // Adds a row at 0x00100018, the first address past the 24-byte image, with the
             // correct digest for one zero word, so only its position is wrong.
             writeFile(f / "map.csv", p.map() + "beyond,0x00100018,4," + digest(words({0})) + "\n");
         },
         {}},
        {"a coprocessor instruction",
         5,
         "the instruction 0x40026000 at 0x00100000 has no translation",
         [mfc0](SmallProfile& p, const fs::path& f) {
             // Changing seven and writing all three files again keeps the map's digest right, so
             // the refusal comes from translation (exit 5), not from a map or input check.
             p.seven = words({mfc0, 0x03E00008u, 0});
             p.write(f);
         },
         {}},
        {"a branch in a delay slot",
         5,
         "has a branch, SYSCALL or BREAK in its delay slot",
         [](SmallProfile& p, const fs::path& f) {
             // A jr ra placed in the delay slot of another jr ra.
             p.seven = words({0x03E00008u, 0x03E00008u, 0});
             p.write(f);
         },
         {}},
        {"a branch as the last word",
         5,
         "is a branch without its delay slot",
         [](SmallProfile& p, const fs::path& f) {
             // The jr ra is twice's last word, so there is no word left in the function for its
             // delay slot.
             p.twice = words({0x00041040u, 0, 0x03E00008u});
             p.write(f);
         },
         {}},
        {"an output folder that is a file",
         6,
         "cannot create the output folder",
         [](SmallProfile&, const fs::path& f) { writeFile(f / "out", "a file"); },
         {}},
    };
    // Each case gets a fresh folder and an unchanged profile before its one change, so failures do
    // not carry over between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        SmallProfile profile;
        profile.write(folder.path());
        if (c.change) c.change(profile, folder.path());
        std::vector<std::string> arguments = c.arguments;
        if (arguments.empty()) arguments = {(folder.path() / "small.toml").string()};
        if (arguments[0] == "CONFIG") arguments[0] = (folder.path() / "small.toml").string();
        if (arguments[0].empty()) arguments.clear();
        // Runs inside the case's folder, so a relative argument such as missing.toml resolves
        // there.
        const ToolRun run = runKelVane(arguments, folder.path());
        EXPECT_EQ(run.status, c.exit) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        // Refusals with codes of 3 and above must name the tool in their message; usage errors
        // (code 2) are checked only for their text.
        if (c.exit >= 3) {
            EXPECT_NE(run.output.find("kel_vane: "), std::string::npos) << run.output;
        }
    }
    // The unchanged profile translates.
    TempFolder folder;
    // The untouched profile must still translate, so each refusal above comes from its own change.
    SmallProfile().write(folder.path());
    const ToolRun run = runKelVane({(folder.path() / "small.toml").string()});
    EXPECT_EQ(run.status, 0) << run.output;
}

}  // namespace
}  // namespace verdax::demo::test
