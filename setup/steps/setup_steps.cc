/*
 * Assembles the default step set from the translation, VU translation and native build step
 * functions.
 */
#include "setup/steps/setup_steps.h"

#include "setup/lift/lift_step.h"
#include "setup/native_build/build_step.h"
#include "setup/translate/translate_step.h"

namespace verdax::setup {

SetupSteps defaultSetupSteps() {
    SetupSteps steps;
    steps.generate = translateGame;
    // The lambda forwards the three arguments to translateVu unchanged.
    steps.lift = [](const SetupOptions& options, const StepEnvironment& environment, std::string& error) {
        return translateVu(options, environment, error);
    };
    steps.build = buildStep;
    return steps;
}

}  // namespace verdax::setup
