#pragma once

// The VU assembler belongs to the demo kit now; the lifter tests keep reaching it under this name.
#include "demo/vu/vu_asm.h"
