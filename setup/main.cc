#include "setup/entry.h"
#include "setup/window/wizard.h"

// On Windows the manifest (verdax_setup.manifest) makes the code page UTF-8, so argv is UTF-8 there as well.
int main(int argc, char** argv) { return verdax::setup::setupMain(argc, argv, verdax::setup::tryWizardWindow); }
