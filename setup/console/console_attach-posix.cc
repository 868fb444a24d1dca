#include <cstdio>

#include "setup/console/console.h"

namespace verdax::setup {

// A Linux program started from a terminal already writes to it; there is no console to attach.
void attachParentConsole() {}

bool errorsVisible() { return true; }

void showMessage(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

}  // namespace verdax::setup
