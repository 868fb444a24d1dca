#include "setup/run/run.h"

// The steps after the copy. Each fails with a message saying what is missing until the code that does
// it exists, so a run never passes a step that did not happen.

namespace verdax::setup {

namespace fs = std::filesystem;

namespace {

bool translateGame(const SetupOptions&, StepContext&, std::string& error) {
    error = "translating the game code is not supported yet";
    return false;
}

bool translateVu(const SetupOptions&, StepContext&, std::string& error) {
    error = "translating the VU1 code is not supported yet";
    return false;
}

bool compileGame(const SetupOptions&, StepContext&, fs::path&, std::string& error) {
    error = "compiling the game is not supported yet";
    return false;
}

}  // namespace

SetupSteps defaultSetupSteps() {
    SetupSteps steps;
    steps.generate = translateGame;
    steps.lift = translateVu;
    steps.build = compileGame;
    return steps;
}

}  // namespace verdax::setup
