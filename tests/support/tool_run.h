#pragma once

// Runs the built verdax_tool (and other programs of the build) with their output and errors captured, for the
// tests of every suite.

#include <string>
#include <vector>

#include "tests/support/test_files.h"
#ifdef _WIN32
#include "tests/windows/windows_child.h"
#endif

namespace verdax::testing {

struct ToolRun {
    int status;
    std::string output;
};

// A program of the build with one argument a word, started directly (no shell), standard error folded into
// the output. `program` is named without the system's executable suffix.
inline ToolRun runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
#ifdef _WIN32
    const TempFolder temp;
    std::filesystem::path executable = program;
    executable += ".exe";
    const ChildOutcome outcome = runChild(executable, arguments, temp / "output.txt");
    return {outcome.exitCode, outcome.output};
#else
    std::string command = shellQuote(program.string());
    for (const std::string& argument : arguments) command += " " + shellQuote(argument);
    ToolRun run{-1, ""};
    run.output = commandOutput(command + " 2>&1", &run.status);
    return run;
#endif
}

inline ToolRun runVerdaxTool(const std::vector<std::string>& arguments) {
    return runProgram(std::filesystem::path(VERDAX_BUILD_DIR) / "verdax_tool", arguments);
}

#ifndef _WIN32
// `arguments` is shell text after "verdax_tool "; standard error is folded into the output.
inline ToolRun runVerdaxTool(const std::string& arguments) {
    const std::string command = std::string(VERDAX_BUILD_DIR "/verdax_tool ") + arguments + " 2>&1";
    ToolRun run{-1, ""};
    run.output = commandOutput(command, &run.status);
    return run;
}
#endif

}  // namespace verdax::testing
