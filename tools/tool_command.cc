/*
 * Shared helpers for verdax_tool subcommands: usage text built from the registered command table,
 * and whole-file reading handed to readWholeFile.
 */
#include "tools/tool_command.h"

#include <cstdio>
#include <cstring>

#include "fileio/read_file.h"

namespace verdax::tool {

std::string usageLine(const char* name) {
    std::string arguments;
    for (const ToolCommand& command : toolCommands()) {
        if (std::strcmp(command.name, name) != 0) continue;
        arguments = command.usage;
        // Keeps the text before the first double space, so "FILE  check it" becomes "FILE". An
        // unregistered name leaves the arguments empty.
        arguments = arguments.substr(0, arguments.find("  "));
    }
    return std::string("usage: verdax_tool ") + name + " " + arguments;
}

int usageError(const char* name) {
    std::fprintf(stderr, "%s\n", usageLine(name).c_str());
    return 1;
}

bool readFileArgument(const std::string& path, std::string& bytes, bool* opened) {
    return readWholeFile(path, bytes, opened);
}

}  // namespace verdax::tool
