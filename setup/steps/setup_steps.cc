#include "setup/steps/setup_steps.h"

#include "setup/lift/lift_step.h"
#include "setup/native_build/build_step.h"
#include "setup/translate/translate_step.h"

namespace verdax::setup {

SetupSteps defaultSetupSteps() {
    SetupSteps steps;
    steps.generate = [](const SetupOptions& options, StepContext& context, std::string& error) {
        return translateGame(options, context, error);
    };
    steps.lift = [](const SetupOptions& options, StepContext& context, std::string& error) {
        return translateVu(options, context, error);
    };
    steps.build = buildStep;
    return steps;
}

}  // namespace verdax::setup
