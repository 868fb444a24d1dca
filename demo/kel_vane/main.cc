// kel_vane: the demo release's recompiler. Translates one profile of the demo game's MIPS code to C++, or lists
// the files that make up its identity.
//
//   kel_vane --producer-dependencies
//   kel_vane CONFIG [--timing-run ID] [--timing-profile NAME] [--timing-identity SHA256]
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "demo/kel_vane/progress.h"
#include "demo/kel_vane/translate_profile.h"
#include "setup/files/running_program.h"
#include "setup/files/utf8_path.h"

namespace {

using namespace verdax::demo::kelvane;

constexpr const char* kUsageText =
    "usage: kel_vane --producer-dependencies\n"
    "       kel_vane CONFIG [--timing-run ID] [--timing-profile NAME] [--timing-identity SHA256]\n";

// The marker line, then the files whose bytes decide what a translation writes: this program alone, since
// everything it translates from comes in through the configuration.
int producerDependencies() {
    std::filesystem::path self;
    if (!verdax::setup::runningProgram(self)) {
        std::fputs("kel_vane: cannot find its own executable\n", stderr);
        return 1;
    }
    std::string quoted = "\"";
    for (char c : verdax::setup::utf8(self)) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    std::printf("KELVANE_PRODUCER_DEPS 1\n%s\"\n", quoted.c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && !std::strcmp(argv[1], "--producer-dependencies")) return producerDependencies();
    if (argc < 2 || argv[1][0] == '-' || argc % 2 != 0) {
        std::fputs(kUsageText, stderr);
        return kUsage;
    }
    std::string run, profile;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--timing-run")
            run = argv[i + 1];
        else if (option == "--timing-profile")
            profile = argv[i + 1];
        else if (option == "--timing-identity")
            continue;  // the setup program records its own digest of this program; the lines have no use for it
        else {
            std::fprintf(stderr, "kel_vane: unknown option %s\n%s", option.c_str(), kUsageText);
            return kUsage;
        }
    }
    Progress progress(run, profile);
    std::string error;
    const int code = translateProfile(argv[1], progress, error);
    if (code != kSuccess) std::fprintf(stderr, "kel_vane: %s\n", error.c_str());
    return code;
}
