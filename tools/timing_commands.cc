#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "timing/timing_check.h"
#include "tools/tool_command.h"

namespace verdax::tool {

namespace {

int timingCheck(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: verdax_tool timing-check FILE\n");
        return 1;
    }
    std::ifstream in(args[0], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "timing-check: cannot open %s\n", args[0].c_str());
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        std::fprintf(stderr, "timing-check: cannot read %s\n", args[0].c_str());
        return 1;
    }
    std::size_t lines = 0, badLine = 0;
    std::string error;
    if (kelvane::timing::checkTimingText(text, lines, badLine, error)) {
        std::printf("ok %zu lines\n", lines);
        return 0;
    }
    std::istringstream all(text);
    std::string offending;
    for (std::size_t i = 0; i < badLine && std::getline(all, offending);) ++i;
    std::fprintf(stderr, "%s:%zu: %s\n%s\n", args[0].c_str(), badLine, error.c_str(), offending.c_str());
    return 1;
}

const ToolRegistration timingCheckCommand({"timing-check", "FILE", timingCheck});

}  // namespace

}  // namespace verdax::tool
