/*
 * Turns code generation into one progress bar. Each profile gets a share of the step in proportion
 * to the rows of its function map, and the recompiler's progress events move a fraction within
 * that share. translateGame builds a TranslationProgress from those weights and wires two
 * callbacks into CodegenOptions: onProfile calls enter when a profile begins, and progress passes
 * each event through observe, which also builds the message. Both callbacks report through the
 * environment, and once the environment is cancelled onProfile answers false.
 */
#include "setup/translate/translate_step.h"

#include <algorithm>
#include <fstream>

#include "setup/layout/data_folder.h"

namespace verdax::setup {

namespace detail {

std::string stageText(const std::string& stage) {
    // Several recompiler stages share one text, so two stages in a row can show the same words.
    static const std::pair<const char*, const char*> texts[] = {
        {"config", "reading translation settings"},
        {"input_map", "reading game code and function map"},
        {"initialize", "reading game code and function map"},
        {"continuation_discovery", "following shared code paths"},
        {"analysis", "analysing game functions"},
        {"recompile", "analysing game functions"},
        {"entry_discovery", "finding additional game functions"},
        {"output", "writing generated code"},
        {"translator", "starting translator"},
    };
    for (const auto& [name, text] : texts)
        if (stage == name) return text;
    return stage;
}

std::vector<double> profileWeights(const std::filesystem::path& root) {
    std::vector<double> weights;
    for (const TranslationProfile& profile : translationProfiles) {
        std::ifstream in(root / profile.functionMap, std::ios::binary);
        std::uint64_t rows = 0;
        std::string line;
        // The first line is the header and is skipped; a missing file gives 0 rows.
        if (in && std::getline(in, line)) {
            while (std::getline(in, line))
                if (!line.empty() && line != "\r") ++rows;
        }
        // The floor of 1 gives a profile with an unreadable or empty map a share, and keeps
        // totalWeight above zero when profiles exist.
        weights.push_back(static_cast<double>(std::max<std::uint64_t>(rows, 1)));
    }
    return weights;
}

TranslationProgress::TranslationProgress(std::vector<double> profileWeights) : weights(std::move(profileWeights)) {
    for (double weight : weights) totalWeight += weight;
}

double TranslationProgress::enter(std::size_t index) {
    current = index;
    profileFraction = 0;
    doneWeight = 0;
    // The sum of earlier profiles' weights; with weights 100, 50, 50, enter(2) gives 150/200 =
    // 0.75.
    for (std::size_t i = 0; i < index && i < weights.size(); ++i) doneWeight += weights[i];
    return totalWeight > 0 ? doneWeight / totalWeight : 0;
}

double TranslationProgress::observe(const CodegenProgress& progress, std::string& message) {
    message = progress.profile + ": " + stageText(progress.stage);
    if (progress.total != 0) message += " " + std::to_string(progress.done) + "/" + std::to_string(progress.total);
    if (progress.total != 0) {
        const double part = static_cast<double>(progress.done) / static_cast<double>(progress.total);
        // max keeps the fraction from going back: analysis at 40/100 gives 0.2 of the profile, and
        // output at 10/20 then gives 0.75.
        if (progress.stage == "analysis") profileFraction = std::max(profileFraction, 0.5 * part);
        if (progress.stage == "output") profileFraction = std::max(profileFraction, 0.5 + 0.5 * part);
    }
    // This is the stage text runProfile reports for a reused profile, so a reused profile fills
    // its whole share.
    if (progress.stage == "verified cached output") profileFraction = 1;
    const double weight = current < weights.size() ? weights[current] : 0;
    // With weights 100, 50, 50, current 1 and profileFraction 0.5, the result is (25 + 100) / 200
    // = 0.625.
    return totalWeight > 0 ? (weight * profileFraction + doneWeight) / totalWeight : 0;
}

}  // namespace detail

bool translateGame(const SetupOptions& options, const StepEnvironment& environment, std::string& error) {
    detail::TranslationProgress state(detail::profileWeights(environment.release.root));

    CodegenOptions codegen;
    codegen.useCache = options.useCache;
    codegen.rebuild = options.rebuild;
    codegen.progress = [&](const CodegenProgress& progress) {
        std::string message;
        const double fraction = state.observe(progress, message);
        environment.progress(fraction, message);
    };
    codegen.onProfile = [&](const char* profile, std::size_t index, std::size_t) {
        environment.progress(state.enter(index), profile);
        environment.log(std::string("recompiling or verifying ") + profile);
        return !environment.cancelled();
    };
    // The player's files are where the run copied the discs: the data folder, or without one the release the
    // options name, never the builder copy the environment's release may be.
    return generateCode(dataFolder(options).root, codegen, environment, error);
}

}  // namespace verdax::setup
