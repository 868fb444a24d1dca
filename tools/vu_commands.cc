// VU lifter diagnostics: timing records, register usage, reachability and successors of microcode.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/tool_command.h"
#include "vu1lift/decode.h"
#include "vu1lift/reach.h"
#include "vu1lift/timing.h"
#include "vu1lift/vu1_translator.h"

namespace verdax::tool {
namespace {

namespace vl = verdax::vu1lift;

// The command line split three ways. --vu0 goes to its own field. Other words longer than two
// characters that begin with "--" go into flags, for each command to check. Everything else,
// including a bare "--", is positional.
struct VuArgs {
    std::vector<std::string> positional;
    bool vu0 = false;
    std::vector<std::string> flags;
};

// Keeps the order of the positional words and flags; --vu0 may appear anywhere, and more than
// once.
VuArgs splitArgs(const std::vector<std::string>& args) {
    VuArgs result;
    for (const auto& arg : args) {
        if (arg == "--vu0")
            result.vu0 = true;
        else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0)
            result.flags.push_back(arg);
        else
            result.positional.push_back(arg);
    }
    return result;
}

// Parses the whole of text as base 16; strtoull also accepts a "0x" prefix. On any failure value
// is left untouched.
bool parseHex(const std::string& text, uint32_t& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 16);
    // Rejects overflow (errno), trailing characters, a leading minus that strtoull would negate,
    // and anything wider than 32 bits, so "100000000" fails.
    if (errno || *end || text[0] == '-' || parsed > 0xFFFFFFFFull) return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

// Prefixes the message with "verdax_tool COMMAND: " on standard error and returns exit code 1.
int failWith(const char* command, const std::string& message) {
    std::fprintf(stderr, "verdax_tool %s: %s\n", command, message.c_str());
    return 1;
}

// These commands name themselves before every error, their usage errors too.
int vuUsageError(const char* command) { return failWith(command, usageLine(command)); }

// The file must be exactly the size of the chosen micro memory. A 16384-byte file given with --vu0
// fails, with both sizes in the message.
bool readImage(const std::string& path, bool vu0, vl::Image& image, std::string& error) {
    std::string bytes;
    if (!readFileArgument(path, bytes)) {
        error = "cannot read " + path;
        return false;
    }
    image.assign(bytes.begin(), bytes.end());
    const std::size_t expected = vu0 ? 4096 : 16384;
    if (image.size() != expected) {
        error = path + " holds " + std::to_string(image.size()) + " bytes, a " + (vu0 ? "VU0" : "VU1") +
            " micro memory holds " + std::to_string(expected);
        return false;
    }
    return true;
}

constexpr const char* kTimingUsage = "LOWER UPPER [--vu0]";
// LOWER and UPPER are hex instruction words. Exceptions from the timing code become a message on
// standard error and exit code 1.
int vuTiming(const std::vector<std::string>& args) {
    const VuArgs a = splitArgs(args);
    uint32_t lower = 0, upper = 0;
    if (a.positional.size() != 2 || !a.flags.empty() || !parseHex(a.positional[0], lower) ||
        !parseHex(a.positional[1], upper))
        return vuUsageError("vu-timing");
    // Constructed with the --vu0 choice before any decoding and kept until the function returns.
    vl::Vu0ModeScope mode(a.vu0);
    try {
        std::printf("%s\n", vl::timingInitializer(vl::pairTiming(lower, upper)).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

constexpr const char* kUsageUsage = "(--upper|--lower) WORD [--vu0]";
// Exactly one of --upper or --lower is required, and it chooses which decoder reads WORD; --vu0
// does not count as a flag here because splitArgs keeps it apart.
int vuUsage(const std::vector<std::string>& args) {
    const VuArgs a = splitArgs(args);
    uint32_t word = 0;
    if (a.positional.size() != 1 || a.flags.size() != 1 || (a.flags[0] != "--upper" && a.flags[0] != "--lower") ||
        !parseHex(a.positional[0], word))
        return vuUsageError("vu-usage");
    vl::Vu0ModeScope mode(a.vu0);
    vl::Usage u;
    try {
        u = a.flags[0] == "--upper" ? vl::upperUsage(word) : vl::lowerUsage(word);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::string reads;
    for (const auto& [reg, mask] : u.vfReads) {
        char text[32];
        // Builds space-separated "register:0xmask" pairs, such as "3:0xe 5:0x1". 32 bytes hold two
        // unsigned numbers with their separators.
        std::snprintf(text, sizeof text, "%s%u:0x%x", reads.empty() ? "" : " ", unsigned(reg), unsigned(mask));
        reads += text;
    }
    std::printf("vfReads=%s\n", reads.c_str());
    std::printf("vfWriteReg=%u\nvfWriteMask=0x%x\n", u.vfWriteReg, u.vfWriteMask);
    std::printf("viReads=0x%04x\nviWrites=0x%04x\n", u.viReads, u.viWrites);
    std::printf("accRead=0x%x\naccWrite=0x%x\n", u.accRead, u.accWrite);
    std::printf("latency=%d\nviLatency=%d\nunit=%s\n", u.latency, u.viLatency, vl::unitName(u.unit));
    std::printf("waitQ=%d\nwaitP=%d\noldViToBranch=%d\n", u.waitQ, u.waitP, u.oldViToBranch);
    return 0;
}

// IMAGE, ENTRY and the VU0 choice, as loaded for vu-reach, vu-succ and vu-lift.
struct Loaded {
    vl::Image image;
    uint32_t entry = 0;
    bool vu0 = false;
};

// Expects IMAGE ENTRY. On a usage or read error it sets exitCode to 1 and returns false, and
// callers return that exit code. ENTRY is parsed before the file is read, so a bad entry never
// opens the image.
bool loadProgram(const char* command, const std::vector<std::string>& args, Loaded& loaded, int& exitCode) {
    const VuArgs a = splitArgs(args);
    if (a.positional.size() != 2 || !a.flags.empty() || !parseHex(a.positional[1], loaded.entry)) {
        exitCode = vuUsageError(command);
        return false;
    }
    loaded.vu0 = a.vu0;
    std::string error;
    if (!readImage(a.positional[0], a.vu0, loaded.image, error)) {
        exitCode = failWith(command, error);
        return false;
    }
    return true;
}

constexpr const char* kReachUsage = "IMAGE ENTRY [--vu0]";
// Prints each reachable pc as four hex digits. When call information exists, it then prints one
// "jr PC:" line per JR with its proven targets.
int vuReach(const std::vector<std::string>& args) {
    Loaded p;
    int exitCode = 0;
    if (!loadProgram("vu-reach", args, p, exitCode)) return exitCode;
    vl::Vu0ModeScope mode(p.vu0);
    vl::Reachability reach;
    try {
        reach = vl::findReachableWithCalls(p.image, p.entry);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    for (uint32_t pc : reach.pcs) std::printf("%04x\n", pc);
    if (reach.calls)
        for (const auto& [pc, targets] : reach.calls->jrTargets) {
            std::printf("jr %04x:", pc);
            for (uint32_t target : targets) std::printf(" %04x", target);
            std::printf("\n");
        }
    return 0;
}

constexpr const char* kSuccUsage = "IMAGE ENTRY [--vu0]";
// Prints one line per pc, "pc: s1 s2", with the two sentinel successors shown as end and leave.
int vuSucc(const std::vector<std::string>& args) {
    Loaded p;
    int exitCode = 0;
    if (!loadProgram("vu-succ", args, p, exitCode)) return exitCode;
    vl::Vu0ModeScope mode(p.vu0);
    vl::SuccessorMap successors;
    try {
        const vl::Reachability reach = vl::findReachableWithCalls(p.image, p.entry);
        successors = vl::pairSuccessors(p.image, reach.pcs, reach.calls ? &*reach.calls : nullptr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    for (const auto& [pc, next] : successors) {
        std::printf("%04x:", pc);
        for (uint32_t s : next) {
            if (s == vl::kSuccessorEnd)
                std::printf(" end");
            else if (s == vl::kSuccessorLeave)
                std::printf(" leave");
            else
                std::printf(" %04x", s);
        }
        std::printf("\n");
    }
    return 0;
}

constexpr const char* kLiftUsage = "IMAGE ENTRY NAME [--vu0] [--no-static]";
int vuLift(const std::vector<std::string>& args) {
    VuArgs a = splitArgs(args);
    bool staticRegions = true;
    // --no-static is removed from flags so that the empty-flags test below rejects only other
    // flags. erase returns the next iterator, so the loop does not advance after removing one.
    for (auto flag = a.flags.begin(); flag != a.flags.end();) {
        if (*flag == "--no-static") {
            staticRegions = false;
            flag = a.flags.erase(flag);
        } else {
            ++flag;
        }
    }
    Loaded p;
    int exitCode = 0;
    if (a.positional.size() != 3 || !a.flags.empty()) return vuUsageError("vu-lift");
    const std::string name = a.positional[2];
    // The name becomes a function name and a string literal of the generated code.
    const bool identifier = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0])) &&
        std::all_of(name.begin(), name.end(),
                    [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; });
    // Allows "draw_1" but rejects "1draw" and "my-prog".
    if (!identifier) return failWith("vu-lift", "NAME must be a C++ identifier, not '" + name + "'");
    // Rebuilds the arguments without NAME, so loadProgram's two-positional rule applies. --vu0 is
    // added back because splitArgs already took it out.
    std::vector<std::string> rest{a.positional[0], a.positional[1]};
    if (a.vu0) rest.push_back("--vu0");
    if (!loadProgram("vu-lift", rest, p, exitCode)) return exitCode;
    vl::Vu0ModeScope mode(p.vu0);
    try {
        std::printf("%s\n", vl::translateSegment(p.image, p.entry, name, staticRegions).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

// Each command registers its name with the usage string the usage errors print.
const ToolRegistration timingCommand({"vu-timing", kTimingUsage, vuTiming});
const ToolRegistration usageCommand({"vu-usage", kUsageUsage, vuUsage});
const ToolRegistration reachCommand({"vu-reach", kReachUsage, vuReach});
const ToolRegistration succCommand({"vu-succ", kSuccUsage, vuSucc});
const ToolRegistration liftCommand({"vu-lift", kLiftUsage, vuLift});

}  // namespace
}  // namespace verdax::tool
