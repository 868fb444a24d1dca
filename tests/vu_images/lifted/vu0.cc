// The demo disc's VU0 file.
#include "verdax_vu0_lifted.cpp"
