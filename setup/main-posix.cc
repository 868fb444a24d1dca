/*
 * Hands the command-line arguments to the shared setup entry, with the wizard window as the window
 * front end.
 */
#include "setup/entry.h"
#include "setup/window/wizard.h"

int main(int argc, char** argv) { return verdax::setup::setupMain(argc, argv, verdax::setup::tryWizardWindow); }
