#pragma once

#include "setup/layout/setup_options.h"
#include "setup/run/run.h"

namespace verdax::setup {

// Nothing to do here: the program is a console program on this system.
void attachParentConsole();

// The console front end: runs one setup with progress on standard output; returns 0 or 1.
int runWizardConsole(const SetupOptions& options);

namespace detail {

// Starts `run` and follows it on standard output until it ends; an interrupt cancels it. Returns 0 or 1.
int followConsoleRun(SetupRun& run, const SetupOptions& options);

}  // namespace detail

}  // namespace verdax::setup
