#include "setup/console/console.h"

namespace verdax::setup {

// A Linux program started from a terminal already writes to it; there is no console to attach.
void attachParentConsole() {}

}  // namespace verdax::setup
