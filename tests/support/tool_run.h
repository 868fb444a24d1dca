#pragma once

// Runs the built verdax_tool with its output and errors captured, for the tool tests of every suite.

#include <string>

#include "tests/support/test_files.h"

namespace verdax::testing {

struct ToolRun {
    int status;
    std::string output;
};

// `arguments` is shell text after "verdax_tool "; standard error is folded into the output.
inline ToolRun runVerdaxTool(const std::string& arguments) {
    const std::string command = std::string(VERDAX_BUILD_DIR "/verdax_tool ") + arguments + " 2>&1";
    ToolRun run{-1, ""};
    run.output = commandOutput(command, &run.status);
    return run;
}

}  // namespace verdax::testing
