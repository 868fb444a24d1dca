/* Scene 2, the quellmark: a moor is raised by midpoint displacement, a spring fills its basin until the water finds
   a way out, a stream runs downhill from the spill point, the slopes are lit through their normals (the VU1 lighting
   program gets them), droplets burst from the spring and settle on the ground (the VU1 particle program draws
   them), and the brightest dry hilltops become the quellmarks, ranked by the main executable's sort. */
#include "game.h"
#include "services.h"

/* The diamond-square loop halves the step from SIZE - 1, so it runs four passes with steps 16, 8,
   4 and 2. */
#define SIZE 17 /* cells per side: 2^4 + 1 for the midpoint displacement */
#define CELLS (SIZE * SIZE)
#define DROPS 24
/* simulate_drops sends a particle packet on steps 4, 9, 14 and 19, and quellmark_main adds this
   count to g->frames. */
#define DROP_STEPS 20
/* Only the first MARKS ranked marks are reported and pushed as events; every peak found still goes
   into marks[], which has CELLS entries so any count fits. */
#define MARKS 5

/* A drop goes RISING to FALLING once vy reaches zero, FALLING to SPLASH on touching the ground,
   SPLASH back to RISING for its first two bounces and then to POOLED, and POOLED to GONE once both
   horizontal speeds are zero. The numeric values are sent as vertex weights and mixed into the
   drop checksum, so reordering them changes the results. */
enum drop_state { DROP_RISING, DROP_FALLING, DROP_SPLASH, DROP_POOLED, DROP_GONE };

/* x and z are in cell units, with the integer part as the cell index that ground() reads; y is in
   height units. */
struct drop {
    fx x, y, z, vx, vy, vz;
    u32 state, bounces;
};

/* light holds the ranking score, which place_marks sets to the cell's light plus its height. */
struct mark {
    u32 cell;
    s32 light;
};

/* quellmark_main zeroes the whole moor before use. queue holds cell indices as u16, which is
   enough for CELLS = 289. */
struct moor {
    s32 height[CELLS];
    /* flood rewrites wet on every call, so after fill_basin it holds the basin at the final water
       level. */
    u8 wet[CELLS];
    u8 stream[CELLS];
    s32 light[CELLS];
    u16 queue[CELLS];
    struct drop drops[DROPS];
    struct mark marks[CELLS];
    u32 mark_count;
    u32 rng;
    /* Cell index of the spring; flood starts there and drops_burst launches from there. */
    u32 spring;
    s32 water_level;
    u32 flooded;
    /* The border cell where the water left the basin, or the spring itself when the volume ran out
       first; the stream starts here. */
    u32 spill;
    u32 stream_length;
    u32 vu_sum, sound_sum;
    struct vu_buffer vu;
};

/* Not unit length; light_moor normalizes a copy before use. */
static const struct vec3 sun = {0x6000, 0xC000, 0x4000};

/* Row-major index with x fastest. There is no bounds check, so callers keep x and z below SIZE. */
static u32 cell(u32 x, u32 z) { return z * SIZE + x; }

/* If rng_range answers below its bound, the result lies in -range..range; range 64 gives 129
   possible values. */
static s32 jitter(struct moor* m, s32 range) { return (s32)rng_range(&m->rng, (u32)(2 * range + 1)) - range; }

/* Diamond-square: each pass sets the centres of the squares, then the centres of the diamonds, with shrinking noise. */
static void raise_moor(struct moor* m) {
    u32 step, x, z;
    s32 range = 64;
    /* The four corner seeds; every other height is derived from them. */
    m->height[cell(0, 0)] = 40;
    m->height[cell(SIZE - 1, 0)] = 70;
    m->height[cell(0, SIZE - 1)] = 90;
    m->height[cell(SIZE - 1, SIZE - 1)] = 50;
    for (step = SIZE - 1; step > 1; step /= 2) {
        const u32 half = step / 2;
        /* Square step: on the first pass, with half = 8, it sets only (8, 8) from the four
           corners. Note that sum / 4 truncates toward zero for negative sums. */
        for (z = half; z < SIZE; z += step)
            for (x = half; x < SIZE; x += step) {
                const s32 sum = m->height[cell(x - half, z - half)] + m->height[cell(x + half, z - half)] +
                    m->height[cell(x - half, z + half)] + m->height[cell(x + half, z + half)];
                m->height[cell(x, z)] = sum / 4 + jitter(m, range);
            }
        /* Diamond step: rows at odd multiples of half start at x = 0 and rows at even multiples
           start at x = half. With step 16 this gives x = 8 on z = 0, x = 0 and 16 on z = 8, and x
           = 8 on z = 16. */
        for (z = 0; z < SIZE; z += half)
            for (x = (z / half) % 2 ? 0 : half; x < SIZE; x += step) {
                /* Border cells have only three neighbours, so the average divides by count, not by
                   four. */
                s32 sum = 0, count = 0;
                if (x >= half) sum += m->height[cell(x - half, z)], ++count;
                if (x + half < SIZE) sum += m->height[cell(x + half, z)], ++count;
                if (z >= half) sum += m->height[cell(x, z - half)], ++count;
                if (z + half < SIZE) sum += m->height[cell(x, z + half)], ++count;
                m->height[cell(x, z)] = sum / count + jitter(m, range);
            }
        /* Integer shrinking: 64, 40, 25, 15 over the four passes. */
        range = range * 5 / 8;
    }
}

/* The spring sits in the lowest cell of the inner half of the moor. */
static u32 find_spring(const struct moor* m) {
    /* The search covers x and z from 4 to 11 and starts at the centre (8, 8). Because the test is
       strict, a cell must be lower to win, and among equal lows the first in scan order is kept. */
    u32 x, z, best = cell(SIZE / 2, SIZE / 2);
    for (z = SIZE / 4; z < SIZE * 3 / 4; ++z)
        for (x = SIZE / 4; x < SIZE * 3 / 4; ++x)
            if (m->height[cell(x, z)] < m->height[best]) best = cell(x, z);
    return best;
}

/* The cells reached from the spring without climbing above the level; answers their count, and the lowest border
   cell reached in spill (CELLS when none). */
static u32 flood(struct moor* m, s32 level, u32* spill) {
    static const s32 dx[4] = {1, -1, 0, 0}, dz[4] = {0, 0, 1, -1};
    u32 head = 0, tail = 0, count = 0, i;
    /* The basin is recomputed from scratch at each level, so wet never keeps cells from a lower
       level. */
    fill_bytes(m->wet, 0, CELLS);
    *spill = CELLS;
    /* The spring is queued without a height test; fill_basin starts the level at the spring's
       height, so it always belongs to the basin. */
    m->queue[tail++] = (u16)m->spring;
    m->wet[m->spring] = 1;
    while (head < tail) {
        const u32 c = m->queue[head++];
        const s32 x = (s32)(c % SIZE), z = (s32)(c / SIZE);
        ++count;
        /* Among border cells reached, the lowest wins; on a tie, the first one dequeued is kept. */
        if (x == 0 || z == 0 || x == SIZE - 1 || z == SIZE - 1)
            if (*spill == CELLS || m->height[c] < m->height[*spill]) *spill = c;
        for (i = 0; i < 4; ++i) {
            const s32 nx = x + dx[i], nz = z + dz[i];
            u32 n;
            if (nx < 0 || nz < 0 || nx >= SIZE || nz >= SIZE) continue;
            n = cell((u32)nx, (u32)nz);
            /* A cell exactly at the level floods, because only a greater height stops the fill. */
            if (m->wet[n] || m->height[n] > level) continue;
            m->wet[n] = 1;
            m->queue[tail++] = (u16)n;
        }
    }
    /* The count includes the spring, so it is at least 1. */
    return count;
}

/* Raise the water one unit at a time until the volume is spent or the basin spills over its edge. */
static void fill_basin(struct game* g, struct moor* m, u32 volume) {
    s32 level = m->height[m->spring];
    u32 stored = 0;
    for (;;) {
        u32 spill;
        const u32 count = flood(m, level, &spill);
        /* The whole basin is added again at each level, not just the new cells. For example, 10
           cells at the first level and 14 at the next give stored values of 10 and then 24. Since
           each count is at least 1, the loop ends within volume iterations. */
        stored += count;
        m->flooded = count;
        m->water_level = level;
        /* The spill test comes before the volume test, so when both hold at the same level the
           spill wins and its event is pushed. */
        if (spill != CELLS) {
            m->spill = spill;
            game_push_event(g, EV_SPRING, spill, level);
            return;
        }
        if (stored >= volume) {
            m->spill = m->spring;
            return;
        }
        ++level;
    }
}

/* Steepest descent over the eight neighbours, marking the stream, until a pit or the edge. */
static void run_stream(struct moor* m, u32 from) {
    u32 c = from, length = 0;
    fill_bytes(m->stream, 0, CELLS);
    /* Every step marks a cell that was not yet marked, so the walk covers at most CELLS cells;
       this test bounds it as well. */
    while (length < CELLS) {
        const s32 x = (s32)(c % SIZE), z = (s32)(c / SIZE);
        u32 next = c;
        s32 ox, oz;
        /* Marking the cell before the scan keeps both it and the trail behind it from being chosen
           again. */
        m->stream[c] = 1;
        ++length;
        for (oz = -1; oz <= 1; ++oz)
            for (ox = -1; ox <= 1; ++ox) {
                const s32 nx = x + ox, nz = z + oz;
                u32 n;
                if (nx < 0 || nz < 0 || nx >= SIZE || nz >= SIZE) continue;
                n = cell((u32)nx, (u32)nz);
                /* Picks the lowest unmarked neighbour strictly below the current cell, diagonals
                   included and unweighted; on a tie, the first in scan order (from oz = -1, ox =
                   -1) is kept. */
                if (!m->stream[n] && m->height[n] < m->height[next]) next = n;
            }
        /* With no lower unmarked neighbour the walk stops. stream_length counts the start cell
           too. */
        if (next == c) break;
        c = next;
    }
    m->stream_length = length;
}

static void normal_at(const struct moor* m, u32 x, u32 z, struct vec3* normal) {
    /* At the border the neighbour is clamped to the cell itself, so the difference spans one cell
       there instead of two. */
    const s32 left = m->height[cell(x > 0 ? x - 1 : x, z)], right = m->height[cell(x + 1 < SIZE ? x + 1 : x, z)];
    const s32 near = m->height[cell(x, z > 0 ? z - 1 : z)], far = m->height[cell(x, z + 1 < SIZE ? z + 1 : z)];
    /* Both tangents span two cells, and height differences are quartered. The order of the
       arguments to vec_cross decides which side of the surface the normal faces. */
    const struct vec3 along_x = {FX(2), FX(right - left) / 4, 0};
    const struct vec3 along_z = {0, FX(far - near) / 4, FX(2)};
    vec_cross(normal, &along_z, &along_x);
    vec_normalize(normal);
}

/* Lambert light per cell; rows of normals go to the VU1 lighting program as they are made. */
static u32 light_moor(struct moor* m) {
    struct vec3 light = sun;
    u32 x, z, sum = 0;
    vec_normalize(&light);
    for (z = 0; z < SIZE; ++z) {
        /* Each row is its own VU packet tagged with its z. The light direction goes first with
           weight 0, then the 17 normals, each weighted by its clamped Lambert term. */
        vu_begin(&m->vu, VU_PROGRAM_QUELL_LIGHTING, z);
        vu_add_vertex(&m->vu, &light, 0);
        for (x = 0; x < SIZE; ++x) {
            struct vec3 normal;
            fx lambert;
            normal_at(m, x, z, &normal);
            lambert = vec_dot(&normal, &light);
            /* Faces turned away from the sun get no light rather than a negative value. */
            if (lambert < 0) lambert = 0;
            /* With the 16 fraction bits that ground's >> 16 split assumes, a full 1.0 becomes 256. */
            m->light[cell(x, z)] = lambert >> 8;
            sum = sum * 37u + (u32)m->light[cell(x, z)];
            vu_add_vertex(&m->vu, &normal, lambert);
        }
        m->vu_sum = m->vu_sum * 13u + vu_submit(&m->vu);
    }
    return sum;
}

/* Ground height under a point, bilinear between the four cells around it. */
static fx ground(const struct moor* m, fx x, fx z) {
    /* The integer part is the cell and the low 16 bits are the fraction; an arithmetic shift makes
       negative positions give a negative cell. */
    s32 cx = x >> 16, cz = z >> 16;
    fx tx = x & 0xFFFF, tz = z & 0xFFFF, top, bottom;
    /* Positions off the moor are pinned to the edge cells. For example, x = FX(16) gives cx = 16,
       which becomes 15 with tx = FX_ONE, so it reads column 16 exactly. */
    if (cx < 0) cx = 0, tx = 0;
    if (cz < 0) cz = 0, tz = 0;
    if (cx >= SIZE - 1) cx = SIZE - 2, tx = FX_ONE;
    if (cz >= SIZE - 1) cz = SIZE - 2, tz = FX_ONE;
    /* Interpolates along x on both rows, then along z between them. */
    top = fx_lerp(FX(m->height[cell((u32)cx, (u32)cz)]), FX(m->height[cell((u32)cx + 1, (u32)cz)]), tx);
    bottom = fx_lerp(FX(m->height[cell((u32)cx, (u32)cz + 1)]), FX(m->height[cell((u32)cx + 1, (u32)cz + 1)]), tx);
    return fx_lerp(top, bottom, tz);
}

static void drops_burst(struct moor* m) {
    const fx sx = FX((s32)(m->spring % SIZE)), sz = FX((s32)(m->spring / SIZE));
    u32 i;
    for (i = 0; i < DROPS; ++i) {
        struct drop* d = &m->drops[i];
        /* The 24 drops are spread 0x10000 / 24 = 2730 apart, plus up to 0x400 of random offset. */
        const u32 angle = i * (0x10000u / DROPS) + rng_range(&m->rng, 0x400);
        const fx speed = 0x4000 + (fx)rng_range(&m->rng, 0x4000);
        d->x = sx;
        d->z = sz;
        /* Drops start one unit above the final water level. */
        d->y = FX(m->water_level) + FX(1);
        d->vx = fx_mul(fx_cos(angle), speed);
        d->vz = fx_mul(fx_sin(angle), speed);
        d->vy = FX(2) + (fx)rng_range(&m->rng, 0x8000);
        d->state = DROP_RISING;
        d->bounces = 0;
    }
}

/* One step of a droplet's life; answers 1 when it splashed this step. */
static u32 drop_step(const struct moor* m, struct drop* d) {
    fx floor;
    switch (d->state) {
    case DROP_RISING:
        d->y += d->vy;
        /* Gravity is applied after the move. Only FALLING drops test the ground, so a rising drop
           passes through terrain. */
        d->vy -= 0x6000;
        if (d->vy <= 0) d->state = DROP_FALLING;
        break;
    case DROP_FALLING:
        d->y += d->vy;
        d->vy -= 0x6000;
        break;
    case DROP_SPLASH:
        /* The step after an impact does not move the drop. vy is still negative from the fall, so
           the negated product sends it upward with reduced speed; the third splash pools it. */
        if (++d->bounces > 2) {
            d->state = DROP_POOLED;
        } else {
            d->vy = -fx_mul(d->vy, 0x5000);
            d->state = DROP_RISING;
        }
        return 0;
    case DROP_POOLED:
        /* A pooled drop slides on the surface, losing speed each step, and ends as GONE once
           fx_mul brings both speeds to zero. */
        d->vx = fx_mul(d->vx, 0xC000);
        d->vz = fx_mul(d->vz, 0xC000);
        if (d->vx == 0 && d->vz == 0) d->state = DROP_GONE;
        break;
    case DROP_GONE: return 0;
    }
    /* Horizontal motion applies to RISING, FALLING and POOLED drops. */
    d->x += d->vx;
    d->z += d->vz;
    floor = ground(m, d->x, d->z);
    /* Each impact is counted once, on the step where a falling drop reaches the floor. */
    if (d->state == DROP_FALLING && d->y <= floor) {
        d->y = floor;
        d->state = DROP_SPLASH;
        return 1;
    }
    if (d->state == DROP_POOLED) d->y = floor;
    return 0;
}

static u32 simulate_drops(struct game* g, struct moor* m) {
    u32 step, i, splashes = 0, sum = 0;
    drops_burst(m);
    for (step = 0; step < DROP_STEPS; ++step) {
        for (i = 0; i < DROPS; ++i) splashes += drop_step(m, &m->drops[i]);
        /* This runs on steps 4, 9, 14 and 19, sending four snapshots tagged with the step number,
           each with the drop state as vertex weight. */
        if (step % 5 == 4) {
            vu_begin(&m->vu, VU_PROGRAM_QUELL_PARTICLES, step);
            for (i = 0; i < DROPS; ++i) {
                const struct vec3 p = {m->drops[i].x, m->drops[i].y, m->drops[i].z};
                vu_add_vertex(&m->vu, &p, FX((s32)m->drops[i].state));
            }
            m->vu_sum = m->vu_sum * 7u + vu_submit(&m->vu);
        }
    }
    for (i = 0; i < DROPS; ++i) {
        const struct drop* d = &m->drops[i];
        sum = sum * 41u + (u32)(d->x >> 4) + ((u32)(d->z >> 4) << 7) + (u32)d->y + d->state * 1000u + d->bounces;
    }
    /* The sound event is pushed only when there was at least one splash, and it carries the count. */
    if (splashes) game_push_event(g, EV_SOUND, 40, (s32)splashes);
    /* The splash count goes into the top byte; any bits above 8 are shifted out. */
    return sum ^ (splashes << 24);
}

/* Sorts by score descending and then by cell ascending, so the order is total and does not depend
   on the sort being stable. */
static s32 compare_marks(const void* a, const void* b) {
    const struct mark* ma = (const struct mark*)a;
    const struct mark* mb = (const struct mark*)b;
    if (ma->light != mb->light) return mb->light - ma->light;
    return (s32)ma->cell - (s32)mb->cell;
}

/* Dry cells higher than all eight neighbours, brightest first. */
static u32 place_marks(struct game* g, struct moor* m) {
    u32 x, z, i, sum = 0;
    m->mark_count = 0;
    /* Only interior cells are scanned, so all eight neighbours exist. */
    for (z = 1; z + 1 < SIZE; ++z)
        for (x = 1; x + 1 < SIZE; ++x) {
            const u32 c = cell(x, z);
            s32 ox, oz;
            /* Flooded and stream cells never become marks. */
            u32 peak = !m->wet[c] && !m->stream[c];
            for (oz = -1; oz <= 1 && peak; ++oz)
                for (ox = -1; ox <= 1; ++ox)
                    if ((ox || oz) && m->height[cell(x + ox, z + oz)] >= m->height[c]) peak = 0;
            if (peak) {
                m->marks[m->mark_count].cell = c;
                m->marks[m->mark_count].light = m->light[c] + m->height[c];
                ++m->mark_count;
            }
        }
    /* Uses the main executable's sort. */
    sort_items(m->marks, m->mark_count, sizeof m->marks[0], compare_marks);
    for (i = 0; i < m->mark_count && i < MARKS; ++i) {
        sum = sum * 53u + m->marks[i].cell * 256u + (u32)m->marks[i].light;
        game_report_indexed("quellmark", "mark", (s32)i, m->marks[i].cell);
        game_push_event(g, EV_CHECKPOINT, m->marks[i].cell, m->marks[i].light);
    }
    return sum;
}

/* The order of calls matters: the spring needs heights, the basin needs the spring, the stream
   needs spill, and the marks need wet, stream and light. */
s32 quellmark_main(struct game* g) {
    static const s16 ripple[6] = {40, 90, 60, 110, 50, 20};
    struct moor m;
    u32 terrain, flooded, stream, lit, drops, marks;
    fill_bytes(&m, 0, sizeof m);
    /* OR-ing in 1 keeps the scene seed odd and nonzero. */
    m.rng = rng_next(&g->rng) | 1u;
    raise_moor(&m);
    terrain = checksum_words((const u32*)m.height, CELLS);
    m.spring = find_spring(&m);
    game_push_event(g, EV_SPRING, m.spring, m.height[m.spring]);
    /* The spring holds a volume of 60 in stored units (basin cells summed over the levels). */
    fill_basin(g, &m, 60);
    flooded = crc_update(m.flooded, m.wet, CELLS) ^ ((u32)m.water_level << 20);
    run_stream(&m, m.spill);
    stream = crc_update(m.stream_length, m.stream, CELLS);
    m.sound_sum = game_sound(g, SOUND_SFX, 33, 80, ripple, 6);
    lit = light_moor(&m);
    drops = simulate_drops(g, &m);
    marks = place_marks(g, &m);
    /* Events are delivered only after every stage has pushed its own. */
    game_pump_events(g);
    g->frames += DROP_STEPS;

    game_report("quellmark", "terrain", terrain);
    game_report("quellmark", "flood", flooded);
    game_report("quellmark", "stream", stream);
    game_report("quellmark", "light", lit);
    game_report("quellmark", "drops", drops);
    game_report("quellmark", "marks", marks);
    game_report("quellmark", "vu", m.vu_sum);
    /* The distinct odd multipliers keep two parts with equal values from simply cancelling in the
       XOR. */
    g->results[2].checksum = terrain ^ flooded ^ (stream * 3u) ^ (lit * 5u) ^ (drops * 7u) ^ (marks * 11u);
    g->results[2].service = m.vu_sum ^ m.sound_sum;
    /* Answers 30 when the moor has no quellmark, and 0 otherwise. */
    return m.mark_count ? 0 : 30;
}
