#pragma once

#include <string>
#include <vector>

namespace verdax::tool {

// One subcommand of verdax_tool. `run` receives the arguments after the subcommand's name and returns
// the exit code; errors go to standard error.
struct ToolCommand {
    const char* name;
    // One line, without the program name: the arguments, then two or more spaces and what the
    // command does (optional). Both --help and usage errors print it from here.
    const char* usage;
    int (*run)(const std::vector<std::string>& args);
};

// Subcommand files register themselves with a static `ToolRegistration` object.
struct ToolRegistration {
    explicit ToolRegistration(ToolCommand command);
};

const std::vector<ToolCommand>& toolCommands();

// "usage: verdax_tool NAME ARGUMENTS", the arguments taken from the command's registered usage.
std::string usageLine(const char* name);
// Prints the usage line on standard error and returns the exit code of a usage error.
int usageError(const char* name);

// A file named on the command line, read whole. False when it cannot be opened or read to its end;
// `opened`, when given, tells the two apart.
bool readFileArgument(const std::string& path, std::string& bytes, bool* opened = nullptr);

}  // namespace verdax::tool
