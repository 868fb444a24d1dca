#pragma once

// The step "Translate the game code" of a setup run: generateCode over every profile, with the
// recompiler's progress turned into the step's messages and fraction.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "setup/layout/setup_options.h"
#include "setup/translate/codegen.h"

namespace verdax::setup {

bool translateGame(const SetupOptions& options, const StepEnvironment& environment, std::string& error);

namespace detail {

// The words shown for a stage of the recompiler; any other stage is shown as it is.
std::string stageText(const std::string& stage);

// One weight per profile, in table order: the rows of its function map (lines after the header, empty
// lines and lone carriage returns not counted), at least 1, so a profile's share of the step follows
// the number of functions it translates.
std::vector<double> profileWeights(const std::filesystem::path& root);

// The step's progress across the profiles. Within a profile, the recompiler's analysis fills the first
// half of its share and its output writing the second; the fraction within a profile never goes back.
struct TranslationProgress {
    std::vector<double> weights;
    double totalWeight = 0;
    std::size_t current = 0;
    double profileFraction = 0;
    double doneWeight = 0;

    explicit TranslationProgress(std::vector<double> profileWeights);
    // A new profile begins: the step's fraction so far.
    double enter(std::size_t index);
    // One event of the current profile: the step's fraction, and its message in `message`.
    double observe(const CodegenProgress& progress, std::string& message);
};

}  // namespace detail

}  // namespace verdax::setup
