// The wrappers beside this file compile six VU1 units; more need more wrappers.
#if __has_include("verdax_vu1_unit_006.cpp")
#error "the lifter made more VU1 units than tests/vu_images/lifted compiles"
#endif
