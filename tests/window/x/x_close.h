#pragma once

namespace verdax::setup::testing {

// Sends the window what a window manager sends when the player clicks its close button
// (WM_DELETE_WINDOW). False when the X display cannot be opened.
bool requestClose(unsigned long window);

}  // namespace verdax::setup::testing
