// Lifted VU1 unit 2 of the demo disc, when the lifter made that many.
#if __has_include("verdax_vu1_unit_002.cpp")
#include "verdax_vu1_unit_002.cpp"
#endif
