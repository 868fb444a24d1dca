/* Scene 0, the opening: the camera flies a Catmull-Rom path over a star field while the title card fades in, its
   text decoded from run-length form and wrapped into lines; every frame the logo outline is turned by the camera and
   handed to the VU1 transform program, and the opening theme starts with a fade-in envelope. */
#include "game.h"
#include "services.h"

#define OPENING_FRAMES 16
#define STAR_COUNT 48
#define LOGO_POINTS 12
#define TITLE_MAX 160
#define LINE_WIDTH 18
#define LINE_MAX 10

enum fade_phase { FADE_IN, FADE_HOLD, FADE_SCROLL, FADE_OUT, FADE_DONE };

struct star {
    fx x, y, z;
    u32 twinkle;
};

struct opening {
    struct star stars[STAR_COUNT];
    u32 rng;
    char title[TITLE_MAX];
    u32 title_length;
    u32 line_start[LINE_MAX];
    u32 line_length[LINE_MAX];
    u32 line_count;
    /* phase_timer counts fade_step calls since the current phase began. */
    u32 phase, phase_timer;
    fx fade;
    u32 scroll;
    u32 camera_sum, text_sum, star_sum, fade_sum, vu_sum, sound_sum;
    struct vu_buffer vu;
};

/* Seven control points: camera_at reads four of them from segment 0 to 3, so the last segment
   reaches point 6. */
static const struct vec3 camera_path[7] = {
    {FX(0), FX(40), FX(-200)}, {FX(30), FX(36), FX(-150)}, {FX(70), FX(30), FX(-90)}, {FX(90), FX(22), FX(-20)},
    {FX(60), FX(16), FX(40)},  {FX(10), FX(12), FX(70)},   {FX(-30), FX(10), FX(80)},
};

/* Pairs of (count, character), ended by a count of 0. */
static const u8 title_rle[] = {
    1, 'V', 1, 'e', 1, 'r', 1, 'd', 1, 'm', 2, 'o', 0,
};

static const char title_rest[] = "r Ascent - the spring beneath the moor wakes and the quellmarks glow again";

static const struct vec3 logo_outline[LOGO_POINTS] = {
    {FX(-8), FX(4), 0},  {FX(-6), FX(-4), 0}, {FX(-4), FX(4), 0}, {FX(-1), FX(4), 0},
    {FX(-1), FX(-4), 0}, {FX(2), FX(-4), 0},  {FX(2), FX(4), 0},  {FX(5), FX(4), 0},
    {FX(5), FX(0), 0},   {FX(8), FX(0), 0},   {FX(8), FX(-4), 0}, {FX(5), FX(-4), 0},
};

/* All eight points play at the start, and the closing volume change reuses the last four. */
static const s16 theme_envelope[8] = {0, 12, 30, 52, 76, 96, 112, 120};

/* One component of a Catmull-Rom segment between b and c. */
static fx spline_component(fx a, fx b, fx c, fx d, fx t) {
    const fx t2 = fx_mul(t, t);
    const fx t3 = fx_mul(t2, t);
    const fx p = 2 * b;
    const fx q = c - a;
    const fx r = 2 * a - 5 * b + 4 * c - d;
    const fx s = -a + 3 * b - 3 * c + d;
    /* The halved Catmull-Rom form: at t = 0 it gives b and at t = 1 it gives c, so consecutive
       segments meet. */
    return (p + fx_mul(q, t) + fx_mul(r, t2) + fx_mul(s, t3)) / 2;
}

static void camera_at(u32 frame, struct vec3* position, struct vec3* ahead) {
    const u32 segments = 4; /* the path's interior segments, from point 1 to point 5 */
    /* span is a 16.16 position along the four segments. Frame 5 gives 5 * 4 * 65536 / 16 = 81920,
       which is segment 1 with t = 0x4000, a quarter of the way from camera_path[2] to
       camera_path[3]. frame must stay below OPENING_FRAMES, or the segment reads past the path. */
    const u32 span = frame * segments * FX_ONE / OPENING_FRAMES;
    const u32 segment = span >> 16;
    const fx t = (fx)(span & 0xFFFFu);
    const struct vec3* p = &camera_path[segment];
    position->x = spline_component(p[0].x, p[1].x, p[2].x, p[3].x, t);
    position->y = spline_component(p[0].y, p[1].y, p[2].y, p[3].y, t);
    position->z = spline_component(p[0].z, p[1].z, p[2].z, p[3].z, t);
    /* The look direction is the chord of the current segment, constant within it, not the curve's
       tangent. */
    ahead->x = p[2].x - p[1].x;
    ahead->y = p[2].y - p[1].y;
    ahead->z = p[2].z - p[1].z;
}

static u32 decode_title(char* out, u32 capacity) {
    u32 length = 0, i = 0;
    /* A zero count ends the pairs, and each pair writes its character count times. */
    while (title_rle[i]) {
        u32 count = title_rle[i];
        while (count-- && length + 1 < capacity) out[length++] = (char)title_rle[i + 1];
        i += 2;
    }
    for (i = 0; i < text_length(title_rest) && length + 1 < capacity; ++i) out[length++] = title_rest[i];
    out[length] = '\0';
    return length;
}

/* Greedy word wrap: a line ends at the last space that keeps it within the width. */
static void wrap_title(struct opening* o) {
    u32 start = 0;
    o->line_count = 0;
    /* Lines past LINE_MAX are dropped. */
    while (start < o->title_length && o->line_count < LINE_MAX) {
        u32 end = start, last_space = 0, length;
        while (end < o->title_length && end - start < LINE_WIDTH) {
            if (o->title[end] == ' ') last_space = end;
            ++end;
        }
        /* The break falls at a space only when text remains and a space lies inside the window;
           otherwise the line is cut hard at the width, mid-word. With the last space at offset 12
           of an 18-character window, the line is 12 long. */
        if (end < o->title_length && last_space > start) end = last_space;
        length = end - start;
        o->line_start[o->line_count] = start;
        o->line_length[o->line_count] = length;
        ++o->line_count;
        /* The spaces at a break belong to no line; the next line starts after them. */
        start = end;
        while (start < o->title_length && o->title[start] == ' ') ++start;
    }
}

static void stars_init(struct opening* o) {
    u32 i;
    for (i = 0; i < STAR_COUNT; ++i) {
        struct star* s = &o->stars[i];
        /* rng_range gives whole units, shifted into 16.16: x runs from -200 to 199, y from -150 to
           149 and z from 10 to 259. */
        s->x = (fx)(rng_range(&o->rng, 400) << 16) - FX(200);
        s->y = (fx)(rng_range(&o->rng, 300) << 16) - FX(150);
        s->z = (fx)((rng_range(&o->rng, 250) + 10) << 16);
        s->twinkle = rng_next(&o->rng) & 0xFFu;
    }
}

/* Moves the stars toward the viewer and projects them; stars that pass the viewer start again far away. */
static u32 stars_update(struct opening* o, fx speed) {
    u32 i, visible = 0, sum = 0;
    for (i = 0; i < STAR_COUNT; ++i) {
        struct star* s = &o->stars[i];
        fx sx, sy;
        s->z -= speed;
        if (s->z < FX(4)) {
            /* A star that passes the near plane moves 256 units back with a new x, but keeps its
               y. */
            s->z += FX(256);
            s->x = (fx)(rng_range(&o->rng, 400) << 16) - FX(200);
        }
        /* Perspective projection with a scale of 160; the star counts only if it lands within ±320
           by ±224. */
        sx = fx_div(fx_mul(s->x, FX(160)), s->z);
        sy = fx_div(fx_mul(s->y, FX(160)), s->z);
        s->twinkle = (s->twinkle * 5u + 3u) & 0xFFu;
        if (sx > FX(-320) && sx < FX(320) && sy > FX(-224) && sy < FX(224)) {
            ++visible;
            /* An order-dependent sum over the visible stars only. */
            sum = sum * 33u + (u32)(sx >> 8) + ((u32)(sy >> 8) << 12) + s->twinkle;
        }
    }
    return sum ^ visible;
}

/* The title card's fade: in, hold, scroll the lines, out. Answers the card's brightness. */
static fx fade_step(struct game* g, struct opening* o) {
    ++o->phase_timer;
    switch (o->phase) {
    case FADE_IN:
        /* A quarter per call, so the fade reaches FX_ONE on the fourth call (frame 3), which also
           queues the flash. */
        o->fade += FX_ONE / 4;
        if (o->fade >= FX_ONE) {
            o->fade = FX_ONE;
            o->phase = FADE_HOLD;
            o->phase_timer = 0;
            game_push_event(g, EV_FLASH, 0, 255);
        }
        break;
    case FADE_HOLD:
        /* The timer was reset to 0, so the hold lasts two calls: frames 4 and 5. */
        if (o->phase_timer >= 2) {
            o->phase = FADE_SCROLL;
            o->phase_timer = 0;
        }
        break;
    case FADE_SCROLL:
        /* One line per call; since the scroll phase lasts four calls, at most four lines are
           announced. */
        if (o->scroll < o->line_count) {
            /* arg 1 per non-empty line adds to the game's text_lines, and the value carries the
               line's length. */
            game_push_event(g, EV_TEXT, o->line_length[o->scroll] ? 1 : 0, (s32)o->line_length[o->scroll]);
            ++o->scroll;
        }
        if (o->phase_timer >= 4) {
            o->phase = FADE_OUT;
            o->phase_timer = 0;
        }
        break;
    case FADE_OUT:
        /* FX_ONE / 3 is 21845, so three steps leave 1 and a fourth is needed. The fade thus ends
           on frame 13, within the 16 frames opening_main runs. */
        o->fade -= FX_ONE / 3;
        if (o->fade <= 0) {
            o->fade = 0;
            o->phase = FADE_DONE;
            game_push_event(g, EV_CHECKPOINT, 1, 0);
        }
        break;
    case FADE_DONE: break;
    }
    o->fade_sum = o->fade_sum * 7u + (u32)o->fade + o->phase;
    return o->fade;
}

/* Hands the turned logo to the VU1 transform program and reads back the extent of what it drew. */
static u32 draw_logo(struct opening* o, const struct mat3* view, const struct vec3* eye, fx brightness) {
    struct vec3 turned[LOGO_POINTS];
    /* Starting at the extremes lets the first vertex read set both bounds. */
    fx left = 0x7FFFFFFF, right = -0x7FFFFFFF;
    u32 i, sum;
    mat_apply(view, logo_outline, turned, LOGO_POINTS);
    /* The buffer holds the header, one quadword of eye and brightness, then one per logo point
       with w = 1. */
    vu_begin(&o->vu, VU_PROGRAM_OPENING_TRANSFORM, 0x4F50u);
    vu_add_words(&o->vu, float_bits(eye->x), float_bits(eye->y), float_bits(eye->z), float_bits(brightness));
    for (i = 0; i < LOGO_POINTS; ++i) vu_add_vertex(&o->vu, &turned[i], FX_ONE);
    sum = vu_submit(&o->vu);
    /* Read-back indices count data quadwords from 0, where index 0 is the eye quadword, so 1 to 12
       are the logo points. */
    for (i = 1; i <= LOGO_POINTS; ++i) {
        struct vec3 drawn;
        vu_read_vertex(&o->vu, i, &drawn);
        if (drawn.x < left) left = drawn.x;
        if (drawn.x > right) right = drawn.x;
    }
    return sum ^ (u32)(right - left);
}

s32 opening_main(struct game* g) {
    struct opening o;
    /* "VA-" plus 8 hex digits and a terminator is 12 bytes, within the 16. */
    char serial[16] = "VA-";
    u32 frame, i;
    memset(&o, 0, sizeof o);
    /* OR with 1 keeps the scene's xorshift state nonzero. */
    o.rng = rng_next(&g->rng) | 1u;
    decode_title(o.title, TITLE_MAX);
    o.title_length = text_length(o.title);
    wrap_title(&o);
    /* The checksum covers each wrapped line's characters, so the spaces dropped at breaks do not
       count. */
    for (i = 0; i < o.line_count; ++i) o.text_sum = crc_update(o.text_sum, o.title + o.line_start[i], o.line_length[i]);
    /* The title card's serial: the text's checksum in hexadecimal. */
    format_hex(serial + 3, o.text_sum, 8);
    o.text_sum ^= text_hash(serial);
    stars_init(&o);
    o.sound_sum = game_sound(g, SOUND_BGM_PLAY, 7, 100, theme_envelope, 8);

    for (frame = 0; frame < OPENING_FRAMES; ++frame) {
        struct vec3 eye, ahead;
        struct mat3 view;
        u32 yaw, pitch;
        fx brightness;
        camera_at(frame, &eye, &ahead);
        yaw = fx_atan2(ahead.x, ahead.z);
        /* Pitch is the angle of ahead.y over the length of its horizontal part. */
        pitch = fx_atan2(ahead.y, fx_sqrt(fx_mul(ahead.x, ahead.x) + fx_mul(ahead.z, ahead.z)));
        mat_rotation(&view, yaw, pitch);
        /* The view matrix is read as nine 32-bit words. */
        o.camera_sum = checksum_words((const u32*)&view, 9) ^ (o.camera_sum * 3u) ^ (u32)eye.x ^ ((u32)eye.z << 3);
        /* Speed grows a quarter unit per frame from 6, so on frame 8 the stars move 8 units. */
        o.star_sum = o.star_sum * 17u + stars_update(&o, FX(6) + (fx)(frame << 14));
        brightness = fade_step(g, &o);
        o.vu_sum = o.vu_sum * 29u + draw_logo(&o, &view, &eye, brightness);
        if (frame == OPENING_FRAMES / 2) game_push_event(g, EV_SOUND, 3, 90);
        /* Pumping every frame applies the flash, text and checkpoint events while the scene still
           runs. */
        game_pump_events(g);
    }
    o.sound_sum ^= game_sound(g, SOUND_VOLUME, 7, 60, theme_envelope + 4, 4);
    g->frames += OPENING_FRAMES;

    game_report("opening", "camera", o.camera_sum);
    game_report("opening", "text", o.text_sum);
    game_report("opening", "stars", o.star_sum);
    game_report("opening", "fade", o.fade_sum);
    game_report("opening", "vu", o.vu_sum);
    game_report("opening", "lines", o.line_count);
    /* game_main's tally reads these two fields from results[0]. */
    g->results[0].checksum = o.camera_sum ^ o.text_sum ^ (o.star_sum * 3u) ^ (o.fade_sum * 5u);
    g->results[0].service = o.vu_sum ^ o.sound_sum;
    /* A fade that did not finish answers 10 plus its phase, which game_main treats as failure. */
    return o.phase == FADE_DONE ? 0 : 10 + (s32)o.phase;
}
