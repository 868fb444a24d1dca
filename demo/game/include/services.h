/* The runtime services the demo game calls (see README.md). On the EE each one is a SYSCALL with the service number
   in $v1, arguments in $a0-$a3 and the answer in $v0 (main/services.s); on the host the caller provides them. */
#ifndef DEMO_SERVICES_H
#define DEMO_SERVICES_H

#include "game.h"

#define SVC_REPORT 1
#define SVC_LOAD_OVERLAY 2
#define SVC_VU1_RUN 3
#define SVC_SOUND 4

/* VU1 microprograms the game asks for. */
#define VU_PROGRAM_OPENING_TRANSFORM 0
#define VU_PROGRAM_BATTLE_SKIN 1
#define VU_PROGRAM_QUELL_PARTICLES 2
#define VU_PROGRAM_QUELL_LIGHTING 3

/* Commands of the sound module. */
#define SOUND_BGM_PLAY 1
#define SOUND_SFX 2
#define SOUND_STOP 3
#define SOUND_VOLUME 4

#define OVERLAY_BASE 0x00200000u
#define OVERLAY_LIMIT 0x00080000u
#define OVERLAY_MAGIC 0x4C564F56u /* "VOVL" */

/* The request block of SVC_SOUND. */
struct sound_request {
    u32 command;
    u32 id;
    u32 volume;
    u32 points;
    s16 envelope[16];
};

/* What the overlay area holds at its start once an overlay is loaded. */
struct overlay_header {
    u32 magic;
    u32 scene;
    const u8* image_end;
    s32 (*entry)(struct game* g);
};

/* Records a named result for the game's report. */
u32 svc_report(const char* name, u32 value);
/* Reads overlay file number `scene` into [to, to + limit); answers the bytes read, or 0 on failure. */
u32 svc_load_overlay(u32 scene, void* to, u32 limit);
/* Runs VU1 microprogram `program` over `qwords` quadwords at `buffer` (16-byte aligned), in place; 0 on success. */
u32 svc_vu1_run(u32 program, void* buffer, u32 qwords);
/* Sends one request block to the sound module; answers its reply word. */
u32 svc_sound(const struct sound_request* request, u32 size);

#endif
