#pragma once

#include <string>

namespace verdax::setup::testing {

// Reads what the X server shows of the window (any program's, unlike the program's own screenshot) into a
// PNG file. False when the display cannot be opened, the window is gone or the file cannot be written.
bool photographWindow(unsigned long window, const std::string& png);

}  // namespace verdax::setup::testing
