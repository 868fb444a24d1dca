/* The demo game: its shared state, the library of the main executable that the scenes call, and the scene entry
   points. The sources build for the EE (MIPS I, by build.sh) and for the host, where the tests and the demo game's
   own checks compute the same results from the same code. Nothing here depends on the size of a pointer. */
#ifndef DEMO_GAME_H
#define DEMO_GAME_H

typedef unsigned int u32;
typedef int s32;
typedef unsigned short u16;
typedef short s16;
typedef unsigned char u8;
typedef signed char s8;
typedef long long s64;

/* ---- fixed point: 16.16 in a signed word; angles in 1/65536 of a turn ---- */
typedef s32 fx;
#define FX_ONE 0x10000
#define FX(n) ((fx)((n)*FX_ONE))
#define ANGLE_QUARTER 0x4000u

fx fx_mul(fx a, fx b);
fx fx_div(fx a, fx b); /* saturates; division by zero gives the largest value of the dividend's sign */
fx fx_sqrt(fx a);      /* 0 for a <= 0 */
fx fx_sin(u32 angle);
fx fx_cos(u32 angle);
fx fx_lerp(fx a, fx b, fx t);
u32 fx_atan2(fx y, fx x); /* angle of the vector (x, y) */

struct vec3 {
    fx x, y, z;
};
struct mat3 {
    fx m[3][3];
};

void mat_rotation(struct mat3* out, u32 yaw, u32 pitch);
void mat_multiply(struct mat3* out, const struct mat3* a, const struct mat3* b);
void mat_apply(const struct mat3* m, const struct vec3* in, struct vec3* out, u32 count);
fx vec_dot(const struct vec3* a, const struct vec3* b);
void vec_cross(struct vec3* out, const struct vec3* a, const struct vec3* b);
fx vec_normalize(struct vec3* v); /* returns the length before */

/* ---- IEEE single-precision bit patterns, for the VU buffers (the game has no floating-point unit code) ---- */
u32 float_bits(fx value);
fx fx_from_float_bits(u32 bits); /* truncates toward zero, saturates */

/* ---- checksums, random numbers, sorting, text ---- */
u32 crc_update(u32 crc, const void* data, u32 size);
u32 checksum_words(const u32* words, u32 count);
u32 rng_next(u32* state);         /* xorshift32; state must not be 0 */
u32 rng_range(u32* state, u32 n); /* 0 .. n-1 */
typedef s32 (*compare_fn)(const void* a, const void* b);
void sort_items(void* base, u32 count, u32 size, compare_fn compare); /* stable insertion into shell gaps */
void copy_bytes(void* to, const void* from, u32 size);
/* The C library's, which the EE build provides itself (main/libc_ee.c). */
void* memcpy(void* to, const void* from, __SIZE_TYPE__ size);
void* memset(void* to, int value, __SIZE_TYPE__ size);
void fill_bytes(void* to, u8 value, u32 size);
u32 text_length(const char* text);
u32 text_hash(const char* text);
u32 format_decimal(char* out, s32 value); /* returns the length; writes a terminating NUL */
u32 format_hex(char* out, u32 value, u32 digits);
u32 join_name(char* out, const char* prefix, const char* name); /* prefix "." name */

/* ---- VU1 buffers: quadword 0 is a header (count, program, tag, 0), then one quadword per vertex ---- */
#define VU_BUFFER_QWORDS 64
struct vu_buffer {
    u32 q[VU_BUFFER_QWORDS][4] __attribute__((aligned(16)));
    u32 used; /* quadwords in use, header included */
};
void vu_begin(struct vu_buffer* b, u32 program, u32 tag);
void vu_add_vertex(struct vu_buffer* b, const struct vec3* v, fx w);
void vu_add_words(struct vu_buffer* b, u32 x, u32 y, u32 z, u32 w);
u32 vu_submit(struct vu_buffer* b); /* runs the program on the buffer; returns the checksum of what came back */
void vu_read_vertex(const struct vu_buffer* b, u32 index, struct vec3* v); /* vertex `index` (from 0) as fixed point */

/* ---- the game's shared state ---- */
enum event_kind {
    EV_NONE,
    EV_TEXT,
    EV_FLASH,
    EV_SOUND,
    EV_DAMAGE,
    EV_HEAL,
    EV_SCORE,
    EV_CHECKPOINT,
    EV_SPRING,
    EV_KIND_COUNT
};

struct event {
    u16 kind;
    u16 arg;
    s32 value;
};

#define EVENT_CAPACITY 32
#define SCENE_COUNT 3
#define REPORT_NAME_MAX 40

enum game_state { GS_BOOT, GS_LOAD, GS_RUN, GS_TALLY, GS_NEXT, GS_FINISH, GS_ERROR, GS_DONE };

struct scene_result {
    u32 status;   /* 0: the scene ran to its end */
    u32 checksum; /* what the scene computed, service answers left out */
    u32 service;  /* what the VU1 programs and the sound module answered */
    u32 score;
};

struct game {
    u32 state;
    u32 scene;
    u32 frames;
    u32 rng;
    u32 events_handled;
    u32 event_sums[EV_KIND_COUNT];
    u32 sound_requests;
    u32 sound_answers;
    u32 sound_sent; /* CRC-32 of every request as sent: the module's replies do not depend on all of it */
    u32 flashes;
    u32 text_lines;
    s32 health_swing;
    u32 score;
    u32 checkpoints;
    u32 springs;
    struct event queue[EVENT_CAPACITY];
    u32 queue_head, queue_count;
    u32 dropped_events;
    struct scene_result results[SCENE_COUNT];
    u32 total;
};

void game_init(struct game* g, u32 seed);
s32 game_main(struct game* g); /* runs every scene; 0 when all ran and every check held */
void game_push_event(struct game* g, u32 kind, u32 arg, s32 value);
void game_pump_events(struct game* g);
void game_report(const char* scene, const char* name, u32 value);
void game_report_indexed(const char* scene, const char* name, s32 index, u32 value); /* name followed by index */
u32 game_sound(struct game* g, u32 command, u32 id, u32 volume, const s16* envelope, u32 points);

/* Loads and runs one scene; the EE build loads its overlay, the host build calls it directly. */
s32 platform_run_scene(struct game* g, u32 scene);

/* The scenes, one overlay each. */
s32 opening_main(struct game* g);
s32 battle_main(struct game* g);
s32 quellmark_main(struct game* g);

#endif
