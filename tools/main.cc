/*
 * Entry point of verdax_tool. Commands add themselves to a shared list through ToolRegistration
 * objects in other files, and main picks one by its exact name and hands it the remaining
 * arguments.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tools/tool_command.h"

namespace verdax::tool {

namespace {
// A function-local static is built on first use, so registrations made from other files' static
// initializers do not depend on their order.
std::vector<ToolCommand>& registry() {
    static std::vector<ToolCommand> commands;
    return commands;
}
}  // namespace

ToolRegistration::ToolRegistration(ToolCommand command) { registry().push_back(command); }

const std::vector<ToolCommand>& toolCommands() {
    auto& commands = registry();
    // Sorted by name on each call, so usage lists the commands alphabetically.
    std::sort(commands.begin(), commands.end(),
              [](const ToolCommand& a, const ToolCommand& b) { return std::strcmp(a.name, b.name) < 0; });
    return commands;
}

}  // namespace verdax::tool

static void printUsage(std::FILE* out) {
    std::fprintf(out, "usage: verdax_tool COMMAND [ARGS...]\ncommands:\n");
    for (const auto& command : verdax::tool::toolCommands())
        std::fprintf(out, "  %s %s\n", command.name, command.usage);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        printUsage(stderr);
        return 1;
    }
    if (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help")) {
        printUsage(stdout);
        return 0;
    }
    for (const auto& command : verdax::tool::toolCommands()) {
        // Only the arguments after the command name are passed on, and the command's return value
        // becomes the exit status.
        if (std::strcmp(command.name, argv[1]) == 0)
            return command.run(std::vector<std::string>(argv + 2, argv + argc));
    }
    std::fprintf(stderr, "verdax_tool: unknown command '%s'\n", argv[1]);
    printUsage(stderr);
    return 1;
}
