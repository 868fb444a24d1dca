/* The C library's memory functions, which the game calls and the compiler may call on its own for structure copies and
   clears; the host has its C library. */
#include "game.h"

void* memcpy(void* to, const void* from, __SIZE_TYPE__ size) {
    copy_bytes(to, from, size);
    return to;
}

void* memset(void* to, int value, __SIZE_TYPE__ size) {
    fill_bytes(to, (u8)value, size);
    return to;
}
