#include "setup/layout/layout.h"

namespace verdax::setup::detail {

// Windows names the per-user data home only through "LOCALAPPDATA": without it there is no data folder.
std::filesystem::path fallbackPlayerDataDir() { return {}; }

}  // namespace verdax::setup::detail
