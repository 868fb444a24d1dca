// The fixed output formats of the VU subcommands of verdax_tool.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"
#include "tests/support/tool_run.h"
#include "tests/vu1lift/vu_asm.h"

using namespace vuasm;
namespace fs = std::filesystem;
using verdax::testing::ToolRun;

namespace {

// Runs verdax_tool with the arguments and returns its exit status and output.
ToolRun tool(const std::vector<std::string>& arguments) { return verdax::testing::runVerdaxTool(arguments); }

// Formats a word as eight lowercase hex digits without a prefix, the form the tool takes for
// instruction words; the buffer holds the eight digits plus the terminator.
std::string word(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// Gives each test a temporary folder; write puts raw bytes into a file there and returns the path
// to pass as the tool's image argument.
class VuTool : public testing::Test {
protected:
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path.string();
    }
    // temp must stay declared before dir, because dir is initialized from temp's path.
    verdax::testing::TempFolder temp;
    fs::path dir = temp.path();
};

}  // namespace

// vu-timing prints the same initializer text that timingInitializer gives for this lower and upper
// word.
TEST_F(VuTool, TimingAndUsage) {
    ToolRun r = tool({"vu-timing", word(NOP()), word(up("MULx", XYZW, 1, 2, 3))});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "{{2, 3, 0, 0}, {15, 8, 0, 0}, 0x0000, 0x0000, 0, 0, {0, 1}, {0, 15}, {0, 4}, 0, 4, 0, 0}\n");

    // A 0x prefix is accepted on an instruction word.
    r = tool({"vu-timing", "0x0", "000002ff"});
    EXPECT_EQ(r.status, 0) << r.output;

    r = tool({"vu-timing", word(ESADD(1)), "000002ff"});
    EXPECT_EQ(r.status, 0) << "EFU records print; only the emitted timing refuses them";

    // A reserved lower word exits with status 1, and the error names the word.
    r = tool({"vu-timing", "82000000", "000002ff"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "reserved lower instruction 82000000\n");

    // vu-usage prints one key=value line per field. For LQI X|Y into vf7 the lane mask 0xc holds x
    // and y, and both VI masks are 0x0008, bit 3 for vi3.
    r = tool({"vu-usage", "--lower", word(LQI(X | Y, 7, 3))});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output,
              "vfReads=\nvfWriteReg=7\nvfWriteMask=0xc\nviReads=0x0008\nviWrites=0x0008\naccRead=0x0\naccWrite=0x0\n"
              "latency=4\nviLatency=1\nunit=LoadStore\nwaitQ=0\nwaitP=0\noldViToBranch=1\n");
    // vfReads lists each register with its lane mask: OPMSUB reads all of vf5 and x, y and z of
    // vf6, and it reads the whole accumulator.
    r = tool({"vu-usage", "--upper", word(up("OPMSUB", XYZW, 4, 5, 6))});
    EXPECT_EQ(r.output.substr(0, r.output.find('\n')), "vfReads=5:0xf 6:0xe");
    EXPECT_NE(r.output.find("accRead=0xf\n"), std::string::npos);

    // A usage call without --lower or --upper, and a timing word that is not hex, both exit with
    // 1.
    EXPECT_EQ(tool({"vu-usage", "000002ff"}).status, 1);
    EXPECT_EQ(tool({"vu-timing", "zz", "000002ff"}).status, 1);
}

TEST_F(VuTool, ReachAndSuccessors) {
    Program p;
    // BAL at 0x0000 goes to 0x0100 after its delay slot at 0x0008 and links vi15 to 0x0010. The JR
    // vi15 there returns to 0x0010, whose E bit ends the run after its slot at 0x0018.
    p.pair(BAL(15, p.to(0x0100))).pair(NOP()).pair(NOP(), withE(NOPu())).pair(NOP());
    p.org(0x0100).pair(JR(15)).pair(NOP());
    const std::string image = write("calls.bin", p.image);

    // vu-reach prints the reached pcs in order, then each JR with its proven targets.
    ToolRun r = tool({"vu-reach", image, "0"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "0000\n0008\n0010\n0018\n0100\n0108\njr 0100: 0010\n");

    // vu-succ prints each pc's next pc. A branch's delay slot goes on to the target, the E bit's
    // slot goes to end, and the slot at 0x0108 after JR goes back to the link, 0x0010.
    r = tool({"vu-succ", image, "0x0000"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "0000: 0008\n0008: 0100\n0010: 0018\n0018: end\n0100: 0108\n0108: 0010\n");

    // ILW loads vi4 from memory, so the JR at 0x0008 has no provable target and is named in the
    // error.
    Program bad;
    bad.pair(ILW(X, 4, 0, 0)).pair(JR(4)).pair(NOP());
    r = tool({"vu-reach", write("bad.bin", bad.image), "0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "Unproven JR target(s): 0008\n");

    Program leave;
    leave.pair(JALR(1, 2)).pair(NOP()).pair(NOP(), withE(NOPu())).pair(NOP());
    r = tool({"vu-succ", write("jalr.bin", leave.image), "0"});
    EXPECT_EQ(r.status, 1) << "JALR is refused by the call analysis";

    // A 4096-byte image: B at 0x0FF0 with offset 2 lands at 0x0FF0 + 8 + 2 * 8 = 0x1008.
    Program small(4096);
    small.pair(B(small.to(0x0FF0))).pair(NOP());
    small.org(0x0FF0).pair(B(2)).pair(NOP());  // 0x1008 wraps to 0x0008 in VU0 memory
    r = tool({"vu-reach", write("vu0.bin", small.image), "0", "--vu0"});
    EXPECT_EQ(r.status, 0) << r.output;
    // 0x0008 is also the first B's delay slot: entered on its own, it runs on into 0x0010 (an E bit).
    EXPECT_EQ(r.output, "0000\n0008\n0010\n0018\n0ff0\n0ff8\n");
    // Without --vu0 the same image is refused, and the error mentions its 4096 bytes.
    r = tool({"vu-reach", write("vu0b.bin", small.image), "0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("4096 bytes"), std::string::npos) << r.output;
    // A missing image file exits with status 1.
    EXPECT_EQ(tool({"vu-reach", (dir / "missing.bin").string(), "0"}).status, 1);

    // The pair after the last one of micro memory is the first.
    Program last(4096);
    // The E bit at 0x0FF8 has its delay slot at 0x0000, which has no successor.
    last.org(0x0FF0).pair(NOP()).pair(NOP(), withE(NOPu()));
    const std::string lastImage = write("vu0last.bin", last.image);
    r = tool({"vu-reach", lastImage, "0ff0", "--vu0"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "0000\n0ff0\n0ff8\n");
    r = tool({"vu-succ", lastImage, "0ff0", "--vu0"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "0000: end\n0ff0: 0ff8\n0ff8: 0000\n");
    // vu-lift takes an image, an entry and a function name. The slot at 0x0000 ends at pc 0x0008
    // when it is reached through the E bit.
    r = tool({"vu-lift", lastImage, "0ff0", "f", "--vu0"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("    if (ebit_0ff8) { c.st.pc = 0x0008; goto done; }\n"), std::string::npos) << r.output;
    // With the E bit at 0x0FF0, its slot is 0x0FF8 and the next pc wraps to 0x0000.
    Program before(4096);
    before.org(0x0FF0).pair(NOP(), withE(NOPu())).pair(NOP());
    r = tool({"vu-lift", write("vu0before.bin", before.image), "0ff0", "f", "--vu0"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("    c.st.pc = 0x0000;\n"), std::string::npos) << r.output;
}

TEST_F(VuTool, Lift) {
    Program p;
    // Two ADDs, then an E bit: the first two pairs form the static region named in the output, and
    // the text ends with a closing brace and a newline.
    p.pair(NOP(), up("ADD", XYZW, 1, 2, 3))
        .pair(NOP(), up("ADD", XYZW, 4, 2, 3))
        .pair(NOP(), withE(NOPu()))
        .pair(NOP());
    const std::string image = write("lift.bin", p.image);
    ToolRun r = tool({"vu-lift", image, "0", "lift_demo_0000"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.substr(0, r.output.find('\n')), "void lift_demo_0000(vl::Run &c)");
    EXPECT_NE(r.output.find("static region 0000-0008"), std::string::npos);
    EXPECT_EQ(r.output.substr(r.output.size() - 3), "\n}\n");

    // --no-static leaves out every static region.
    r = tool({"vu-lift", image, "0", "lift_demo_0000", "--no-static"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output.find("static region"), std::string::npos);

    // A function name containing a quote is refused, and EFU code is refused with the lifter's
    // message.
    EXPECT_EQ(tool({"vu-lift", image, "0", "bad\"name"}).status, 1);
    Program efu;
    efu.pair(ESADD(1), withE(NOPu())).pair(NOP());
    r = tool({"vu-lift", write("efu.bin", efu.image), "0", "f"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "EFU timing at 0000 is not supported by the lifter\n");
}
