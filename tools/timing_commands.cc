/*
 * Registers the timing-check subcommand. It reads one file and passes it to checkTimingText. On
 * success it prints "ok" and the line count. On failure it prints FILE:LINE, the error and the
 * offending line's own text to standard error, and exits with 1.
 */
#include <cstdio>
#include <sstream>

#include "timing/timing_check.h"
#include "tools/tool_command.h"

namespace verdax::tool {

namespace {

int timingCheck(const std::vector<std::string>& args) {
    if (args.size() != 1) return usageError("timing-check");
    std::string text;
    bool opened = false;
    if (!readFileArgument(args[0], text, &opened)) {
        std::fprintf(stderr, "timing-check: cannot %s %s\n", opened ? "read" : "open", args[0].c_str());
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
    // Reads lines until badLine of them are consumed, so offending ends up holding line badLine
    // counted from 1. A badLine of 0 leaves it empty.
    for (std::size_t i = 0; i < badLine && std::getline(all, offending);) ++i;
    std::fprintf(stderr, "%s:%zu: %s\n%s\n", args[0].c_str(), badLine, error.c_str(), offending.c_str());
    return 1;
}

const ToolRegistration timingCheckCommand({"timing-check", "FILE", timingCheck});

}  // namespace

}  // namespace verdax::tool
