#pragma once

#include <map>
#include <string>
#include <vector>

namespace verdax::setup::testing {

// Drops files (absolute paths of this machine) on the window as a file manager does, through the X drag and
// drop protocol. False when the window takes no drops or the drop does not finish.
bool dropFiles(unsigned long window, const std::vector<std::string>& paths);

}  // namespace verdax::setup::testing
