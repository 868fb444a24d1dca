/* One demo IOP module built for the host: module.c with its names prefixed by MODULE_PREFIX (so the ten modules
   link into one program), MODULE_SEED and IMPORT_BASE as build.sh gives them to the MIPS build, and the runtime's
   side of its imports answered by the host reference. */
#define MODULE_CAT2(a, b) a##_##b
#define MODULE_CAT(a, b) MODULE_CAT2(a, b)
#define MODULE_STR2(x) #x
#define MODULE_STR(x) MODULE_STR2(x)
#define MODULE_NAME MODULE_STR(MODULE_PREFIX)

#define checksum_bytes MODULE_CAT(MODULE_PREFIX, checksum_bytes)
#define sort_words MODULE_CAT(MODULE_PREFIX, sort_words)
#define pack_records MODULE_CAT(MODULE_PREFIX, pack_records)
#define scale_values MODULE_CAT(MODULE_PREFIX, scale_values)
#define mix_halves MODULE_CAT(MODULE_PREFIX, mix_halves)
#define string_hash MODULE_CAT(MODULE_PREFIX, string_hash)
#define compare_strings MODULE_CAT(MODULE_PREFIX, compare_strings)
#define count_bits MODULE_CAT(MODULE_PREFIX, count_bits)
#define module_start MODULE_CAT(MODULE_PREFIX, module_start)
#define module_name MODULE_CAT(MODULE_PREFIX, module_name)
#define import_call0 MODULE_CAT(MODULE_PREFIX, import_call0)
#define import_call1 MODULE_CAT(MODULE_PREFIX, import_call1)
#define import_call2 MODULE_CAT(MODULE_PREFIX, import_call2)
#define enter_critical MODULE_CAT(MODULE_PREFIX, enter_critical)
#define leave_critical MODULE_CAT(MODULE_PREFIX, leave_critical)
#define raise_syscall MODULE_CAT(MODULE_PREFIX, raise_syscall)
#define report_start MODULE_CAT(MODULE_PREFIX, report_start)
#define register_handler MODULE_CAT(MODULE_PREFIX, register_handler)

#include "module.c"

u32 host_import(u32 number, u32 a0, u32 a1);
void host_syscall(u32 code);

u32 import_call0(u32 a) { return host_import(IMPORT_BASE + 0, a, 0); }
u32 import_call1(u32 a, u32 b) { return host_import(IMPORT_BASE + 1, a, b); }
u32 import_call2(void) { return host_import(IMPORT_BASE + 2, 0, 0); }
u32 report_start(u32 checksum, u32 name_hash) { return host_import(IMPORT_BASE + 3, checksum, name_hash); }
#ifdef SOUND_MODULE
u32 register_handler(u32 function) { return host_import(IMPORT_BASE + 4, function, 0); }
#endif
/* The IOP's interrupt state: the modules only save and restore it. */
u32 enter_critical(void) { return 1; }
void leave_critical(u32 state) { (void)state; }
void raise_syscall(u32 code) { host_syscall(code); }
