// Lifted VU1 unit 4 of the demo disc, when the lifter made that many.
#if __has_include("verdax_vu1_unit_004.cpp")
#include "verdax_vu1_unit_004.cpp"
#endif
