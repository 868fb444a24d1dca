#pragma once

#include <string>

namespace verdax::demo::kelvane {

// The running program's own file, as UTF-8 text; false with `error` set when the system does not say.
bool ownExecutable(std::string& path, std::string& error);

}  // namespace verdax::demo::kelvane
