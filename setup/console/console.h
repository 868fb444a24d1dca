#pragma once

#include <string>

#include "setup/layout/setup_options.h"
#include "setup/run/run.h"

namespace verdax::setup {

// On Windows, where the program has no console of its own, writes to the console of the program that
// started it, if any. Nothing to do on Linux, where the program is a console program.
void attachParentConsole();

// False when what the program writes to standard error reaches nobody: on Windows, a program started plainly
// (a double-click) and not attached to a console. Always true on Linux.
bool errorsVisible();
// Shows `text` in a message box of the system (Windows); on Linux, writes it to standard error.
void showMessage(const std::string& text);

// The console front end: runs one setup with progress on standard output; returns 0 or 1.
int runWizardConsole(const SetupOptions& options);

namespace detail {

// Starts `run` and follows it on standard output until it ends; an interrupt cancels it. Returns 0 or 1.
int followConsoleRun(SetupRun& run, const SetupOptions& options);

}  // namespace detail

}  // namespace verdax::setup
