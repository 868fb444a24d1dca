#pragma once

// Included before the translated sources: every translated function reports its start to the test machine, so a
// run can be compared call by call with Unicorn's.
#include <cstdint>

namespace ee {
struct Context;
}

namespace verdax::demo::test {
void functionEntered(ee::Context& ctx, uint32_t address);
}

#define EE_FUNCTION_ENTRY(ctx, address) ::verdax::demo::test::functionEntered(ctx, address)

#include "runtime/ee_runtime.h"
