// The recompiler's progress lines on arbitrary bytes. Beside not crashing, an accepted line must keep
// its promises: a stage of [a-z_] that the line holds in quotes after "stage":, and a total that is
// zero or not below the done count.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "setup/translate/codegen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    verdax::setup::CodegenProgress progress;
    if (!verdax::setup::detail::parseProgressLine("main", line, progress)) return 0;
    if (line.rfind("[setup-timing] ", 0) != 0 || progress.profile != "main" || progress.stage.empty()) std::abort();
    for (char c : progress.stage)
        if (!((c >= 'a' && c <= 'z') || c == '_')) std::abort();
    if (line.find("\"stage\":\"" + progress.stage + "\"") == std::string::npos) std::abort();
    if (line.find("\"event\":\"begin\"") == std::string::npos &&
        line.find("\"event\":\"progress\"") == std::string::npos)
        std::abort();
    if (progress.total != 0 && progress.total < progress.done) std::abort();
    if (progress.done != 0 && line.find("\"done\":" + std::to_string(progress.done)) == std::string::npos &&
        line.find("\"done\":0") == std::string::npos)
        std::abort();
    return 0;
}
