// The generated VU source files of an installed executable, as the lift step makes them.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "setup/files/utf8_path.h"
#include "tools/tool_command.h"
#include "vu1lift/lifted_sources.h"

namespace verdax::tool {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSourcesUsage = "EXE OUTDIR [--vu0]";

// Adds the command prefix and returns exit code 1.
int fail(const std::string& message) {
    std::fprintf(stderr, "verdax_tool vu-sources: %s\n", message.c_str());
    return 1;
}

int vuSources(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    bool vu0 = false, unknownFlag = false;
    // Any other word starting with "--", even "--" alone, counts as an unknown flag and gives the
    // usage error.
    for (const std::string& arg : args) {
        if (arg == "--vu0")
            vu0 = true;
        else if (arg.rfind("--", 0) == 0)
            unknownFlag = true;
        else
            positional.push_back(arg);
    }
    if (positional.size() != 2 || unknownFlag) {
        std::fprintf(stderr, "verdax_tool vu-sources: usage: verdax_tool vu-sources %s\n", kSourcesUsage);
        return 1;
    }
    const fs::path exe = positional[0], outDir = positional[1];
    // Progress lines from the generators go to standard output.
    auto print = [](const std::string& line) { std::printf("%s\n", line.c_str()); };
    std::map<std::string, std::string> files;
    std::string source, error;
    // For VU0 there is one output file under a fixed name. For VU1 the generator fills files
    // itself, and source is not used.
    if (vu0) {
        if (!vu1lift::generateLiftedVu0(exe, source, error, print)) return fail(error);
        files["verdax_vu0_lifted.cpp"] = std::move(source);
    } else if (!vu1lift::generateLiftedVu1(exe, source, error, print, {}, &files)) {
        return fail(error);
    }
    std::error_code ec;
    // Failure here is ignored through ec. It shows up instead as a write error for the first file.
    fs::create_directories(outDir, ec);
    for (const auto& [name, text] : files) {
        // Each file is truncated and rewritten. The loop stops at the first failure, and files
        // already written stay in place.
        std::ofstream out(outDir / name, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) return fail("cannot write " + setup::utf8(outDir / name));
    }
    return 0;
}

const ToolRegistration sourcesCommand({"vu-sources", kSourcesUsage, vuSources});

}  // namespace
}  // namespace verdax::tool
