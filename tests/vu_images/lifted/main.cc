// The demo disc's main VU1 file: declarations, run tables, flush functions and registrations.
#include "verdax_vu1_lifted.cpp"
