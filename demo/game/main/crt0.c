/* The executable's entry on the EE: the runtime loads the image, points $sp at the stack and calls _start; what
   _start returns is the game's exit status. */
#include "game.h"

extern u8 __bss_start[], __bss_end[];

static struct game the_game;

s32 _start(void) {
    fill_bytes(__bss_start, 0, (u32)(__bss_end - __bss_start));
    game_init(&the_game, 0x5EED1234u);
    return game_main(&the_game);
}
