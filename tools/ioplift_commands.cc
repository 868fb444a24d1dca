// verdax_tool subcommands for the IOP lifter.
#include <cstdio>
#include <string>
#include <vector>

#include "ioplift/iop_translate.h"
#include "tools/tool_command.h"

namespace {

// Prints message on standard error and gives exit status 1.
int fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

// Accepts what stoull reads with base 0 (decimal, 0x hex, leading-0 octal), but only when the
// whole text is used and the value fits in 32 bits.
bool parseAddress(const std::string& text, uint32_t& value) {
    if (text.empty()) return false;
    size_t used = 0;
    unsigned long long parsed = 0;
    try {
        // stoull throws on text with no number and on values beyond unsigned long long; both count
        // as a bad address.
        parsed = std::stoull(text, &used, 0);
    } catch (const std::exception&) {
        return false;
    }
    if (used != text.size() || parsed > 0xFFFFFFFFull) return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

// Prints the generated source of the little-endian instruction words in WORDS.bin, placed at BASE.
int iopTranslateCommand(const std::vector<std::string>& args) {
    if (args.size() != 3) return verdax::tool::usageError("iop-translate");
    verdax::ioplift::ModuleText text;
    text.name = args[0];
    if (!parseAddress(args[1], text.address) || (text.address & 3u))
        return fail("iop-translate: " + args[1] + " is not a word-aligned address");
    std::string file;
    if (!verdax::tool::readFileArgument(args[2], file)) return fail("cannot read " + args[2]);
    const std::vector<unsigned char> bytes(file.begin(), file.end());
    if (bytes.size() % 4) return fail(args[2] + ": size " + std::to_string(bytes.size()) + " is not a multiple of 4");
    // Keeps the last word below 2^32: at BASE 0xFFFFFFFC only one word fits.
    if (bytes.size() / 4 > (0x100000000ull - text.address) / 4)
        return fail(args[2] + ": the words do not fit above " + args[1]);
    // Four bytes make one word, lowest byte first: 01 02 03 04 gives 0x04030201.
    for (size_t i = 0; i < bytes.size(); i += 4)
        text.words.push_back(static_cast<uint32_t>(bytes[i]) | static_cast<uint32_t>(bytes[i + 1]) << 8 |
                             static_cast<uint32_t>(bytes[i + 2]) << 16 | static_cast<uint32_t>(bytes[i + 3]) << 24);
    verdax::ioplift::TranslationStats stats;
    const std::string source = verdax::ioplift::translateModule(text, &stats);
    std::fwrite(source.data(), 1, source.size(), stdout);
    if (std::fflush(stdout) != 0) return fail("iop-translate: cannot write the generated source");
    // The statistics go to standard error, so standard output carries only the generated source.
    std::fprintf(stderr, "words=%u native=%u stubs=%u\n", stats.words, stats.native, stats.importStubs);
    return 0;
}

verdax::tool::ToolRegistration iopTranslateRegistration({"iop-translate", "NAME BASE WORDS.bin", iopTranslateCommand});

}  // namespace
