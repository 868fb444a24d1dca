#pragma once

// Included ahead of every translated source: each translated function reports its entry to the runtime, which
// counts what ran of each profile.

#include <cstdint>

namespace ee {
struct Context;
}

namespace verdax::game {
void functionEntered(ee::Context& ctx, uint32_t address);
}

#define EE_FUNCTION_ENTRY(ctx, address) ::verdax::game::functionEntered(ctx, address)
