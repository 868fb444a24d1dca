#pragma once

#include <string>

namespace verdax::setup {

// False with the reason when this session has nowhere to show a window.
bool displayAvailable(std::string& reason);

}  // namespace verdax::setup
