#pragma once

// Runs the built verdax_tool with its output and errors captured, for the tool tests of every suite.

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace verdax::testing {

struct ToolRun {
    int status;
    std::string output;
};

// `arguments` is shell text after "verdax_tool "; standard error is folded into the output.
inline ToolRun runVerdaxTool(const std::string& arguments) {
    const std::string command = std::string(VERDAX_BUILD_DIR "/verdax_tool ") + arguments + " 2>&1";
    ToolRun run{-1, ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace verdax::testing
