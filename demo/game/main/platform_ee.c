/* Scenes on the EE: each one is an overlay file, read into the shared overlay area and entered through the header
   at its start. */
#include "game.h"
#include "services.h"

/* The overlay area; its address comes from the linker script. */
extern struct overlay_header overlay_area;

s32 platform_run_scene(struct game* g, u32 scene) {
    const struct overlay_header* header = &overlay_area;
    const u32 loaded = svc_load_overlay(scene, &overlay_area, OVERLAY_LIMIT);
    if (loaded < sizeof *header) return -1;
    if (header->magic != OVERLAY_MAGIC || header->scene != scene) return -2;
    if ((u32)(header->image_end - (const u8*)header) > loaded) return -3;
    return header->entry(g);
}
