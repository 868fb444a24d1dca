/*
 * Runs the spu2-render tool as a separate process and checks the files and messages it produces. A
 * JSON list of key-on records must become a 48000 Hz, 16-bit stereo WAV. Its samples must equal
 * those renderSpu2KeyOns gives for the same record and length. Bad JSON, a missing input or a
 * length that is not a number must end with status 1, and for JSON errors the message must name
 * the file and the problem.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plx/iop/spu2.h"
#include "guests/spu2/spu2_test_support.h"

#include "tests/support/tool_run.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

using verdax::testing::ToolRun;

// Arguments in the tool's order: input JSON, length in milliseconds as text (so a non-number can
// be passed), and output WAV path.
ToolRun runTool(const fs::path& input, const std::string& milliseconds, const fs::path& output) {
    return verdax::testing::runVerdaxTool({"spu2-render", input.string(), milliseconds, output.string()});
}

class Spu2RenderTool : public ::testing::Test {
protected:
    // The stream truncates the file, so the bad-input cases can reuse one name.
    void write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
    verdax::testing::TempFolder temp;
    // Declared after temp, so temp is already constructed when dir is initialised from it.
    fs::path dir = temp.path();
};

TEST_F(Spu2RenderTool, WritesTheRenderedSamplesAsAStereoWav) {
    std::string hex;
    for (std::uint16_t w : spu2test::adpcmBlock(0, 0, 1, 3)) {
        char pair[5];
        // Each 16-bit word is written as its low byte and then its high byte, two lower-case hex
        // digits each, so the data string holds the block's bytes in little-endian order.
        std::snprintf(pair, sizeof pair, "%02x%02x", w & 0xFF, w >> 8);
        hex += pair;
    }
    write("keyons.json",
          R"([ {"core": 0, "voice": 3, "voll": 16383, "volr": 16383, "pitch": 4096,
        "adsr1": 255, "adsr2": 8128, "dry_left": true, "dry_right": true, "gain_left": 32768,
        "gain_right": 16384, "loops": false, "data": ")" +
              hex + R"("} ])");
    const ToolRun run = runTool(dir / "keyons.json", "2000", dir / "out.wav");
    ASSERT_EQ(run.status, 0) << run.output;

    std::ifstream in(dir / "out.wav", std::ios::binary);
    const std::vector<char> wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(wav.size(), 44u);
    auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, wav.data() + at, 4);
        return v;
    };
    auto u16 = [&](std::size_t at) {
        std::uint16_t v;
        std::memcpy(&v, wav.data() + at, 2);
        return v;
    };
    // The 44-byte header is checked field by field. The RIFF size is the file size minus 8, the
    // format tag is 1, there are two channels at 48000 Hz and 16 bits per sample, and the data
    // chunk follows.
    EXPECT_EQ(std::string(wav.data(), 4), "RIFF");
    EXPECT_EQ(u32(4), wav.size() - 8);
    EXPECT_EQ(std::string(wav.data() + 8, 8), "WAVEfmt ");
    EXPECT_EQ(u16(20), 1);  // PCM
    EXPECT_EQ(u16(22), 2);  // stereo
    EXPECT_EQ(u32(24), 48000u);
    EXPECT_EQ(u16(34), 16);
    EXPECT_EQ(std::string(wav.data() + 36, 4), "data");

    const plx::iop::Spu2KeyOn record = spu2test::oneBlockRecord();  // the record the JSON describes
    const std::vector<std::int16_t> expected = plx::iop::renderSpu2KeyOns(std::span(&record, 1), 2000);
    // The data size counts two bytes per interleaved value, and nothing may follow it: the file
    // must be exactly the header plus those samples.
    ASSERT_EQ(u32(40), expected.size() * 2);
    ASSERT_EQ(wav.size(), 44 + expected.size() * 2);
    EXPECT_EQ(std::memcmp(wav.data() + 44, expected.data(), expected.size() * 2), 0);
}

TEST_F(Spu2RenderTool, RejectsBadInputWithAMessageNamingTheFile) {
    struct Case {
        const char* json;
        const char* message;
    };
    // Each bad JSON is paired with a piece of the message it must produce: a non-hex digit in
    // data, a pitch above its range, an unknown key, and an object where a list is expected.
    const Case cases[] = {
        {R"([{"core": 0, "data": "0G"}])", "lower-case hex"},
        {R"([{"pitch": 70000}])", "\"pitch\" is out of range"},
        {R"([{"colour": 1}])", "unknown key \"colour\""},
        {R"({"core": 0})", "expected '['"},
    };
    for (const Case& c : cases) {
        write("bad.json", c.json);
        const ToolRun run = runTool(dir / "bad.json", "10", dir / "out.wav");
        EXPECT_EQ(run.status, 1) << c.json;
        EXPECT_NE(run.output.find("bad.json"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
    // A missing input file and a length that is not a number also fail; for these only the status
    // is checked.
    EXPECT_EQ(runTool(dir / "missing.json", "10", "x.wav").status, 1);
    write("empty.json", "[]");
    EXPECT_EQ(runTool(dir / "empty.json", "lots", "x.wav").status, 1);
}

}  // namespace
