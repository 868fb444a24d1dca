#pragma once

#include "setup/layout/setup_options.h"

namespace verdax::setup {

// On Windows, where the program has no console of its own, writes to the console of the program that
// started it, if any. Nothing to do on Linux, where the program is a console program.
void attachParentConsole();

// The console front end: runs one setup with progress on standard output; returns 0 or 1.
int runWizardConsole(const SetupOptions& options);

}  // namespace verdax::setup
