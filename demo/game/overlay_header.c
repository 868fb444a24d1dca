/* The header that starts every overlay image: built once per scene with SCENE and ENTRY defined. */
#include "game.h"
#include "services.h"

extern const u8 __overlay_end[];

const struct overlay_header overlay_header
    __attribute__((section(".overlay_header"), used)) = {OVERLAY_MAGIC, SCENE, __overlay_end, ENTRY};
