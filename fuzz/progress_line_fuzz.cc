// The recompiler's progress lines on arbitrary bytes, read by our parser and, as an independent
// reading of the same four patterns, by the standard library's regular expressions. Both must agree on
// whether a line counts and on what it says.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "setup/translate/codegen.h"
#include "tests/translate/progress_line_regex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    verdax::setup::CodegenProgress ours;
    const bool counted = verdax::setup::detail::parseProgressLine("main", line, ours);
    // The library's matcher recurses once per character matched, so long lines are left to the
    // parser alone; they are also what the corpus replay feeds it.
    if (size > 2048) return 0;
    const std::optional<verdax::setup::CodegenProgress> theirs = verdax::testing::progressWithRegex("main", line);
    if (counted != theirs.has_value()) std::abort();
    if (counted &&
        (ours.profile != "main" || ours.stage != theirs->stage || ours.done != theirs->done ||
         ours.total != theirs->total))
        std::abort();
    return 0;
}
