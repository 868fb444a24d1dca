#pragma once

#include <string>
#include <vector>

namespace verdax::tool {

// One subcommand of verdax_tool. `run` receives the arguments after the subcommand's name and returns
// the exit code; errors go to standard error.
struct ToolCommand {
    const char* name;
    const char* usage;  // one line, without the program name
    int (*run)(const std::vector<std::string>& args);
};

// Subcommand files register themselves with a static `ToolRegistration` object.
struct ToolRegistration {
    explicit ToolRegistration(ToolCommand command);
};

const std::vector<ToolCommand>& toolCommands();

}  // namespace verdax::tool
