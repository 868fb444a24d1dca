// Lifted VU1 unit 0 of the demo disc, when the lifter made that many.
#if __has_include("verdax_vu1_unit_000.cpp")
#include "verdax_vu1_unit_000.cpp"
#endif
