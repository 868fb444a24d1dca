#include <cstdlib>

#include "setup/layout/layout.h"

namespace verdax::setup::detail {

// The XDG base directory rules: XDG_DATA_HOME when it is an absolute path, else HOME/.local/share.
std::filesystem::path fallbackPlayerDataDir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/') return std::filesystem::path(xdg) / "VERDAX";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::filesystem::path(home) / ".local" / "share" / "VERDAX";
    return {};
}

}  // namespace verdax::setup::detail
