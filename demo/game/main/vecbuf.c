/* IEEE single-precision bit patterns made and read with integer code, and the quadword buffers the game hands to
   VU1 microprograms. */
#include "game.h"
#include "services.h"

/* The position of the highest set bit: 1 gives 0 and 0x10000 gives 16; 0 also gives 0. */
static u32 highest_bit(u32 value) {
    u32 bit = 0;
    while (value >>= 1) ++bit;
    return bit;
}

u32 float_bits(fx value) {
    const u32 sign = value < 0 ? 0x80000000u : 0u;
    const u32 magnitude = value < 0 ? 0u - (u32)value : (u32)value;
    u32 top, mantissa, exponent;
    if (magnitude == 0) return 0;
    top = highest_bit(magnitude);
    /* fx carries 16 fraction bits, hence the -16. FX(1) is 0x10000, so top is 16, the exponent is
       127 and only the hidden bit remains, giving 0x3F800000. */
    exponent = top + 127u - 16u;
    /* More than 24 significant bits cannot fit in a mantissa, so the low bits are rounded away. */
    if (top > 23) {
        /* Round to nearest, ties to even. */
        const u32 shift = top - 23;
        const u32 half = 1u << (shift - 1);
        const u32 rest = magnitude & ((1u << shift) - 1u);
        mantissa = magnitude >> shift;
        if (rest > half || (rest == half && (mantissa & 1u))) ++mantissa;
        /* Rounding up a mantissa of all ones carries into a 25th bit; halving it and raising the
           exponent keeps the value. */
        if (mantissa == 0x1000000u) {
            mantissa >>= 1;
            ++exponent;
        }
    } else {
        mantissa = magnitude << (23 - top);
    }
    return sign | (exponent << 23) | (mantissa & 0x7FFFFFu);
}

fx fx_from_float_bits(u32 bits) {
    const u32 exponent = (bits >> 23) & 0xFFu;
    const u32 negative = bits >> 31;
    u32 mantissa, magnitude;
    s32 shift;
    /* Zero and denormals become 0; exponent 0xFF saturates by sign. */
    if (exponent == 0) return 0;
    if (exponent == 0xFF) return negative ? (fx)0x80000000u : 0x7FFFFFFF;
    mantissa = (bits & 0x7FFFFFu) | 0x800000u;
    /* For 1.0f the exponent is 127, so shift is -7 and 0x800000 >> 7 gives 0x10000, FX(1). Bits
       below 1/65536 are dropped, truncating toward zero. */
    shift = (s32)exponent - 134; /* value * 65536 = mantissa * 2^(exponent - 127 - 23 + 16) */
    /* From shift 8 on, the value is at least 2^31 and cannot fit, so it saturates. */
    if (shift >= 8) return negative ? (fx)0x80000000u : 0x7FFFFFFF;
    if (shift >= 0) {
        magnitude = mantissa << shift;
        if (magnitude > 0x7FFFFFFFu) return negative ? (fx)0x80000000u : 0x7FFFFFFF;
    } else {
        magnitude = shift <= -24 ? 0u : mantissa >> -shift;
    }
    return negative ? -(fx)magnitude : (fx)magnitude;
}

void vu_begin(struct vu_buffer* b, u32 program, u32 tag) {
    /* The first quadword is the header: word 0 counts the data quadwords, word 1 names the program
       and word 2 carries the tag. */
    b->q[0][0] = 0;
    b->q[0][1] = program;
    b->q[0][2] = tag;
    b->q[0][3] = 0;
    b->used = 1;
}

void vu_add_words(struct vu_buffer* b, u32 x, u32 y, u32 z, u32 w) {
    /* A full buffer drops further quadwords silently, and the header count only counts the stored
       ones. */
    if (b->used >= VU_BUFFER_QWORDS) return;
    b->q[b->used][0] = x;
    b->q[b->used][1] = y;
    b->q[b->used][2] = z;
    b->q[b->used][3] = w;
    ++b->used;
    ++b->q[0][0];
}

void vu_add_vertex(struct vu_buffer* b, const struct vec3* v, fx w) {
    vu_add_words(b, float_bits(v->x), float_bits(v->y), float_bits(v->z), float_bits(w));
}

void vu_read_vertex(const struct vu_buffer* b, u32 index, struct vec3* v) {
    /* Index 0 is the first data quadword after the header; larger indices are clamped to the last
       quadword. */
    const u32* q = b->q[index + 1 < VU_BUFFER_QWORDS ? index + 1 : VU_BUFFER_QWORDS - 1];
    v->x = fx_from_float_bits(q[0]);
    v->y = fx_from_float_bits(q[1]);
    v->z = fx_from_float_bits(q[2]);
}

u32 vu_submit(struct vu_buffer* b) {
    /* The checksum covers the header and every used quadword as they stand after the run, mixed
       with the service's status. */
    const u32 status = svc_vu1_run(b->q[0][1], b->q, b->used);
    return checksum_words(&b->q[0][0], b->used * 4) ^ (status * 0x9E3779B1u);
}
