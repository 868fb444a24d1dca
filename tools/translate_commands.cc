// verdax_tool subcommands for the recompiler step: the rewritten configuration and the reading of a
// progress line, as the setup program does them.
#include <cstdio>
#include <string>
#include <vector>

#include "fileio/read_file.h"
#include "setup/translate/codegen.h"
#include "tools/tool_command.h"

namespace {

// Prints the text it is given instead of looking up the registered usage as usageError does. The
// two agree because both registrations below pass the same constants.
int usage(const char* name, const char* text) {
    std::fprintf(stderr, "usage: verdax_tool %s %s\n", name, text);
    return 1;
}

constexpr const char* kRewriteUsage = "CONFIG INPUT MAP OUTPUT";
constexpr const char* kProgressUsage = "[--profile NAME] LINE";

// Reads CONFIG whole and writes the result of rewriteRecompConfig, given INPUT, MAP and OUTPUT, to
// standard output.
int rewriteConfigCommand(const std::vector<std::string>& args) {
    if (args.size() != 4) return usage("rewrite-config", kRewriteUsage);
    std::string text;
    if (!verdax::readWholeFile(args[0], text)) {
        std::fprintf(stderr, "cannot read %s\n", args[0].c_str());
        return 1;
    }
    const std::string rewritten = verdax::setup::rewriteRecompConfig(text, args[1], args[2], args[3]);
    std::fwrite(rewritten.data(), 1, rewritten.size(), stdout);
    return 0;
}

// Prints "profile stage done total", or "ignored" for a line that does not count.
int progressLineCommand(const std::vector<std::string>& args) {
    std::string profile = "main";
    std::size_t at = 0;
    // --profile is recognised only as the first of exactly three arguments, as in "--profile NAME
    // LINE". A single argument is the line itself, with profile "main".
    if (args.size() == 3 && args[0] == "--profile") {
        profile = args[1];
        at = 2;
    } else if (args.size() != 1) {
        return usage("progress-line", kProgressUsage);
    }
    verdax::setup::CodegenProgress progress;
    // A line the parser rejects is not an error: the command prints "ignored" and exits with 0.
    if (!verdax::setup::detail::parseProgressLine(profile, args[at], progress)) {
        std::printf("ignored\n");
        return 0;
    }
    // done and total are widened to unsigned long long to match %llu.
    std::printf("%s %s %llu %llu\n", progress.profile.c_str(), progress.stage.c_str(),
                static_cast<unsigned long long>(progress.done), static_cast<unsigned long long>(progress.total));
    return 0;
}

verdax::tool::ToolRegistration rewriteConfigRegistration({"rewrite-config", kRewriteUsage, rewriteConfigCommand});
verdax::tool::ToolRegistration progressLineRegistration({"progress-line", kProgressUsage, progressLineCommand});

}  // namespace
