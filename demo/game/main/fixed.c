/* 16.16 fixed-point arithmetic, trigonometry and 3x3 transforms: the game's mathematics without a floating-point
   unit. Division and square root work one bit at a time on 32-bit words, so nothing needs a 64-bit helper. */
#include "game.h"

fx fx_mul(fx a, fx b) { return (fx)(((s64)a * b) >> 16); }

fx fx_div(fx a, fx b) {
    u32 negative = 0, ua, ub, q = 0, r = 0, high = 0;
    s32 i;
    if (b == 0) return a < 0 ? (fx)0x80000000u : 0x7FFFFFFF;
    if (a < 0) {
        ua = 0u - (u32)a;
        negative ^= 1;
    } else {
        ua = (u32)a;
    }
    if (b < 0) {
        ub = 0u - (u32)b;
        negative ^= 1;
    } else {
        ub = (u32)b;
    }
    /* (ua << 16) / ub, restoring division over 48 dividend bits. */
    for (i = 47; i >= 0; --i) {
        const u32 bit = i >= 16 ? (ua >> (i - 16)) & 1u : 0u;
        const u32 carry = r >> 31;
        r = (r << 1) | bit;
        high = (high << 1) | (q >> 31);
        q <<= 1;
        if (carry || r >= ub) {
            r -= ub;
            q |= 1u;
        }
    }
    if (high || q > 0x7FFFFFFFu) return negative ? (fx)0x80000000u : 0x7FFFFFFF;
    return negative ? -(fx)q : (fx)q;
}

/* Bit-by-bit integer square root of the 48-bit value a << 16, so the result keeps 16 fraction bits. */
fx fx_sqrt(fx a) {
    u32 high, low, root = 0, rem_high = 0, rem = 0;
    s32 i;
    if (a <= 0) return 0;
    high = (u32)a >> 16;
    low = (u32)a << 16;
    for (i = 23; i >= 0; --i) {
        /* Bring down the next two bits of the 48-bit radicand. */
        u32 pair;
        if (i >= 16)
            pair = (high >> ((i - 16) * 2)) & 3u;
        else
            pair = (low >> (i * 2)) & 3u;
        rem_high = (rem_high << 2) | (rem >> 30);
        rem = (rem << 2) | pair;
        {
            const u32 trial = (root << 2) | 1u;
            const u32 trial_high = root >> 30;
            root <<= 1;
            if (rem_high > trial_high || (rem_high == trial_high && rem >= trial)) {
                const u32 borrow = rem < trial;
                rem -= trial;
                rem_high -= trial_high + borrow;
                root |= 1u;
            }
        }
    }
    return (fx)root;
}

/* sin on the first quarter turn, x in 1/16384 of a quarter: a fifth-order odd polynomial in radians. */
static fx quarter_sine(u32 x) {
    const fx radians = fx_mul((fx)(x << 2), 0x19220); /* x/65536 turn * 2 pi, with x << 2 in 16.16 */
    const fx r2 = fx_mul(radians, radians);
    const fx r3 = fx_mul(r2, radians);
    const fx r5 = fx_mul(r3, r2);
    fx value = radians - r3 / 6 + r5 / 120;
    if (value > FX_ONE) value = FX_ONE;
    return value;
}

fx fx_sin(u32 angle) {
    const u32 a = angle & 0xFFFFu;
    const u32 quadrant = a >> 14;
    const u32 x = a & 0x3FFFu;
    switch (quadrant) {
    case 0: return quarter_sine(x);
    case 1: return quarter_sine(ANGLE_QUARTER - x);
    case 2: return -quarter_sine(x);
    default: return -quarter_sine(ANGLE_QUARTER - x);
    }
}

fx fx_cos(u32 angle) { return fx_sin(angle + ANGLE_QUARTER); }

fx fx_lerp(fx a, fx b, fx t) { return a + fx_mul(b - a, t); }

/* Octant reduction, then atan(r) ~= r / (1 + 0.28125 r^2) radians on [0, 1], turned into a 16-bit angle. */
u32 fx_atan2(fx y, fx x) {
    const u32 ax = x < 0 ? 0u - (u32)x : (u32)x;
    const u32 ay = y < 0 ? 0u - (u32)y : (u32)y;
    u32 angle;
    fx ratio, radians;
    if (ax == 0 && ay == 0) return 0;
    ratio = ay <= ax ? fx_div((fx)ay, (fx)ax) : fx_div((fx)ax, (fx)ay);
    radians = fx_div(ratio, FX_ONE + fx_mul(fx_mul(ratio, ratio), 0x4800));
    angle = (u32)fx_mul(radians, 10430); /* 65536 / (2 pi) angle units per radian */
    if (ay > ax) angle = ANGLE_QUARTER - angle;
    if (x < 0) angle = 2 * ANGLE_QUARTER - angle;
    if (y < 0) angle = 0x10000u - angle;
    return angle & 0xFFFFu;
}

void mat_rotation(struct mat3* out, u32 yaw, u32 pitch) {
    const fx sy = fx_sin(yaw), cy = fx_cos(yaw);
    const fx sp = fx_sin(pitch), cp = fx_cos(pitch);
    out->m[0][0] = cy;
    out->m[0][1] = fx_mul(sy, sp);
    out->m[0][2] = fx_mul(sy, cp);
    out->m[1][0] = 0;
    out->m[1][1] = cp;
    out->m[1][2] = -sp;
    out->m[2][0] = -sy;
    out->m[2][1] = fx_mul(cy, sp);
    out->m[2][2] = fx_mul(cy, cp);
}

void mat_multiply(struct mat3* out, const struct mat3* a, const struct mat3* b) {
    struct mat3 result;
    u32 i, j, k;
    for (i = 0; i < 3; ++i)
        for (j = 0; j < 3; ++j) {
            fx sum = 0;
            for (k = 0; k < 3; ++k) sum += fx_mul(a->m[i][k], b->m[k][j]);
            result.m[i][j] = sum;
        }
    *out = result;
}

void mat_apply(const struct mat3* m, const struct vec3* in, struct vec3* out, u32 count) {
    u32 i;
    for (i = 0; i < count; ++i) {
        const struct vec3 v = in[i];
        out[i].x = fx_mul(m->m[0][0], v.x) + fx_mul(m->m[0][1], v.y) + fx_mul(m->m[0][2], v.z);
        out[i].y = fx_mul(m->m[1][0], v.x) + fx_mul(m->m[1][1], v.y) + fx_mul(m->m[1][2], v.z);
        out[i].z = fx_mul(m->m[2][0], v.x) + fx_mul(m->m[2][1], v.y) + fx_mul(m->m[2][2], v.z);
    }
}

fx vec_dot(const struct vec3* a, const struct vec3* b) {
    return fx_mul(a->x, b->x) + fx_mul(a->y, b->y) + fx_mul(a->z, b->z);
}

void vec_cross(struct vec3* out, const struct vec3* a, const struct vec3* b) {
    const struct vec3 r = {fx_mul(a->y, b->z) - fx_mul(a->z, b->y), fx_mul(a->z, b->x) - fx_mul(a->x, b->z),
                           fx_mul(a->x, b->y) - fx_mul(a->y, b->x)};
    *out = r;
}

fx vec_normalize(struct vec3* v) {
    const fx length = fx_sqrt(vec_dot(v, v));
    if (length == 0) return 0;
    v->x = fx_div(v->x, length);
    v->y = fx_div(v->y, length);
    v->z = fx_div(v->z, length);
    return length;
}
