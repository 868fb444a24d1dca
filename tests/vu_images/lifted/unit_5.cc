// Lifted VU1 unit 5 of the demo disc, when the lifter made that many.
#if __has_include("verdax_vu1_unit_005.cpp")
#include "verdax_vu1_unit_005.cpp"
#endif
