#include "setup/entry.h"
#include "setup/run_hooks.h"
#include "setup/wizard.h"

int main(int argc, char** argv) {
    verdax::setup::hooks::installWizardWindow(verdax::setup::tryWizardWindow);
    return verdax::setup::setupMain(argc, argv);
}
