#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "setup/sync_directory.h"
#include "tools/tool_command.h"

namespace {

// sync SRC DST [--keep-source]
int syncCommand(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    bool keepSource = false;
    for (const std::string& arg : args) {
        if (arg == "--keep-source")
            keepSource = true;
        else
            positional.push_back(arg);
    }
    if (positional.size() != 2) {
        std::fprintf(stderr, "usage: verdax_tool sync SRC DST [--keep-source]\n");
        return 1;
    }
    unsigned long long calls = 0;
    std::string error;
    bool ok = verdax::setup::syncDirectory(positional[0], positional[1], error, keepSource,
                                           [&](std::uint64_t, std::uint64_t) {
                                               ++calls;
                                               return true;
                                           });
    std::fprintf(stderr, "progress calls: %llu\n", calls);
    if (!ok) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("ok\n");
    return 0;
}

const verdax::tool::ToolRegistration syncRegistration{
    {"sync", "SRC DST [--keep-source]   mirror a folder, touching only what changed", syncCommand}};

}  // namespace
