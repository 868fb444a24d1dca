#pragma once

#include <string>

namespace verdax::vu1lift {

// The text that starts every generated VU source file: the runtime include and the min/max and
// float/integer conversion helpers the lifted functions call.
const std::string& liftedSourceHeader();

}  // namespace verdax::vu1lift
