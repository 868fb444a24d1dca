/*
 * Turns Ninja's "[done/total]" status lines into progress reports while a build tool runs.
 * parseNinjaProgress looks only at the head of a line and accepts a marker only at its very start.
 * runWithProgress passes each output line through it and forwards the result, labelled with the
 * phase, to the caller's callback.
 */
#include "setup/native_build/build_progress.h"

#include <charconv>
#include <regex>

namespace verdax::setup {

namespace {

// Longer lines are cut to their first 4096 characters before the search.
constexpr std::size_t kExaminedHead = 4096;
constexpr std::string_view kLinking = " Linking ";

// Succeeds only when the digits fill the whole capture; a count too large for int32 fails, so the
// line is not taken as progress.
bool parseCount(const char* first, const char* last, std::int32_t& value) {
    auto [end, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && end == last;
}

}  // namespace

BuildProgress parseNinjaProgress(std::string_view line) {
    // Built once per process: compiling it costs far more than a search.
    static const std::regex marker("\\[(\\d+)/(\\d+)\\]", std::regex::ECMAScript);
    if (line.size() > kExaminedHead) line.remove_suffix(line.size() - kExaminedHead);
    const char* const begin = line.data();
    const char* const end = begin + line.size();

    std::cmatch match;
    // match_continuous anchors the marker at the line's start, so "[3/10]" later in a line is
    // ignored.
    if (!std::regex_search(begin, end, match, marker, std::regex_constants::match_continuous)) return {};
    std::int32_t done = 0;
    std::int32_t total = 0;
    if (!parseCount(match[1].first, match[1].second, done) || !parseCount(match[2].first, match[2].second, total))
        return {};
    // Example: "[12/40] Linking CXX executable" gives {12, 40, "link"}, while "[0/0]" or "[5/3]"
    // give the empty state.
    if (total <= 0 || total < done) return {};
    const std::string_view after(match[0].second, static_cast<std::size_t>(end - match[0].second));
    return {done, total, after.starts_with(kLinking) ? "link" : "build"};
}

ProcessResult runWithProgress(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                              const std::filesystem::path& workingFolder, const std::filesystem::path& logFile,
                              const std::string& phase, const BuildProgressCallback& progress,
                              const std::atomic<bool>* cancel) {
    // An opening report with total 0 lets the caller show the phase before any output arrives.
    if (progress) progress({0, 0, phase});
    const bool configuring = phase == "configure";
    auto observer = [&](const std::string& line) {
        BuildProgress state = parseNinjaProgress(line);
        // While configuring, even a marker's own phase is replaced, so every report stays labelled
        // "configure".
        if (configuring || state.phase.empty()) state.phase = phase;
        if (progress && (state.total >= 1 || configuring)) progress(state);
        return true;
    };
    return runProcessObserved(program, arguments, workingFolder, logFile, observer, cancel);
}

}  // namespace verdax::setup
