/*
 * Reports a display as available when DISPLAY or WAYLAND_DISPLAY holds a non-empty value.
 */
#include "setup/display.h"

#include <cstdlib>

namespace verdax::setup {

bool displayAvailable(std::string& reason) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // An empty value counts the same as an unset one.
    if ((!x11 || !*x11) && (!wayland || !*wayland)) {
        reason = "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
        return false;
    }
    return true;
}

}  // namespace verdax::setup
