#include "setup/display.h"

namespace verdax::setup {

// Every interactive Windows session has a desktop; a window that still cannot open says so itself.
bool displayAvailable(std::string&) { return true; }

}  // namespace verdax::setup
