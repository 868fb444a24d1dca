#include <windows.h>

#include <cstdio>

#include "setup/console/console.h"

namespace verdax::setup {

// A GUI-subsystem program starts without a console; started from one, it writes to its parent's.
void attachParentConsole() {
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
}

}  // namespace verdax::setup
