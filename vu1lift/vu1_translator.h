#pragma once

#include <cstdint>
#include <string>

#include "vu1lift/image.h"

namespace verdax::vu1lift {

// The generated C++ function "void <name>(vl::Run &c)" that runs every pair reachable from entry with the
// hardware's timing. Throws a runtime error with the message of the failing step; nothing partial is returned.
std::string translateSegment(const Image& image, uint32_t entry, const std::string& name, bool staticRegions);

}  // namespace verdax::vu1lift
