/* Checksums, random numbers, sorting and text: the small library every scene calls into. */
#include "game.h"

static u32 crc_table[256];
static u32 crc_ready;

static void crc_build(void) {
    u32 n, k;
    for (n = 0; n < 256; ++n) {
        u32 c = n;
        /* The standard reflected CRC-32 table, built on first use. */
        for (k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crc_table[n] = c;
    }
    crc_ready = 1;
}

u32 crc_update(u32 crc, const void* data, u32 size) {
    const u8* p = (const u8*)data;
    /* Inverting on entry and exit makes calls chain: updating over a and then b gives the CRC of a
       followed by b. Starting from 0 gives the usual CRC-32. */
    u32 c = ~crc;
    if (!crc_ready) crc_build();
    while (size--) c = crc_table[(c ^ *p++) & 0xFFu] ^ (c >> 8);
    return ~c;
}

/* Fletcher-style sum over words: position matters, so swapped words change the result. */
u32 checksum_words(const u32* words, u32 count) {
    u32 a = 0x9E3779B9u, b = 0;
    u32 i;
    for (i = 0; i < count; ++i) {
        a += words[i] ^ (i * 0x01000193u);
        b += a;
        a = (a << 5) | (a >> 27);
    }
    return a ^ (b * 31u);
}

u32 rng_next(u32* state) {
    u32 x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *state = x;
    return x;
}

/* n of 0 answers 0 without advancing the state. */
u32 rng_range(u32* state, u32 n) { return n ? rng_next(state) % n : 0; }

static void swap_bytes(u8* a, u8* b, u32 size) {
    while (size--) {
        const u8 t = *a;
        *a++ = *b;
        *b++ = t;
    }
}

/* Shell sort with Ciura's gaps; items move by swapping, so any item size works. */
void sort_items(void* base, u32 count, u32 size, compare_fn compare) {
    static const u32 gaps[] = {57, 23, 10, 4, 1};
    u8* items = (u8*)base;
    u32 g;
    /* Gaps at or above count are skipped, because the inner loop starts at i = gap. The final gap
       of 1 is an insertion sort, so the result is always fully sorted. The sort is not stable, so
       callers needing one fixed order must break ties in compare. */
    for (g = 0; g < sizeof gaps / sizeof gaps[0]; ++g) {
        const u32 gap = gaps[g];
        u32 i;
        for (i = gap; i < count; ++i) {
            u32 j = i;
            /* A positive compare means the earlier item belongs after the later one. */
            while (j >= gap && compare(items + (j - gap) * size, items + j * size) > 0) {
                swap_bytes(items + (j - gap) * size, items + j * size, size);
                j -= gap;
            }
        }
    }
}

/* Words at a time when both ends are word-aligned. */
typedef u32 __attribute__((may_alias)) alias_word;

void copy_bytes(void* to, const void* from, u32 size) {
    u8* d = (u8*)to;
    const u8* s = (const u8*)from;
    /* Word copies are used only when both addresses are multiples of 4; the byte loop copies the
       tail or everything else. */
    if ((((u32)(__UINTPTR_TYPE__)d | (u32)(__UINTPTR_TYPE__)s) & 3u) == 0) {
        while (size >= 4) {
            *(alias_word*)d = *(const alias_word*)s;
            d += 4;
            s += 4;
            size -= 4;
        }
    }
    while (size--) *d++ = *s++;
}

void fill_bytes(void* to, u8 value, u32 size) {
    u8* d = (u8*)to;
    while (size--) *d++ = value;
}

u32 text_length(const char* text) {
    u32 n = 0;
    while (text[n]) ++n;
    return n;
}

/* FNV-1a. */
u32 text_hash(const char* text) {
    u32 h = 0x811C9DC5u;
    while (*text) h = (h ^ (u8)*text++) * 0x01000193u;
    return h;
}

u32 format_decimal(char* out, s32 value) {
    char digits[12];
    u32 n = 0, length = 0;
    /* The magnitude is formed in unsigned arithmetic so that the most negative value works:
       -2147483648 gives 2147483648. */
    u32 magnitude = value < 0 ? 0u - (u32)value : (u32)value;
    do {
        digits[n++] = (char)('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude);
    if (value < 0) out[length++] = '-';
    while (n) out[length++] = digits[--n];
    out[length] = '\0';
    return length;
}

u32 format_hex(char* out, u32 value, u32 digits) {
    static const char hex[] = "0123456789abcdef";
    u32 i;
    /* The most significant nibble comes first: 0xAB with 4 digits gives "00ab". out needs digits +
       1 bytes. */
    for (i = 0; i < digits; ++i) out[i] = hex[(value >> ((digits - 1 - i) * 4)) & 15u];
    out[digits] = '\0';
    return digits;
}

u32 join_name(char* out, const char* prefix, const char* name) {
    u32 n = 0;
    while (*prefix && n < REPORT_NAME_MAX - 2) out[n++] = *prefix++;
    out[n++] = '.';
    while (*name && n < REPORT_NAME_MAX - 1) out[n++] = *name++;
    out[n] = '\0';
    return n;
}
