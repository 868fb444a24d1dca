/* The C part of every demo IOP module: buffer work of the kind the game's modules do (checksums, sorting,
   packed records, fixed-point scaling, strings). MODULE_NAME and MODULE_SEED make each module's code its own.
   Built by build.sh with the MIPS cross compiler; the functions named in build.sh are called by the tests. */
typedef unsigned int u32;
typedef int s32;
typedef unsigned short u16;
typedef short s16;
typedef unsigned char u8;

struct __attribute__((packed)) record {
    u8 tag;
    u32 value;
    s16 delta;
    u32 stamp;
};

extern u32 import_call0(u32 a);
extern u32 import_call1(u32 a, u32 b);
extern u32 import_call2(void);
extern u32 enter_critical(void);
extern void leave_critical(u32 state);
extern void raise_syscall(u32 code);

const char module_name[] = MODULE_NAME;
static u32 counters[8];
static u32 scratch[64];

u32 checksum_bytes(const u8 *p, u32 n)
{
    u32 a = 1 + MODULE_SEED, b = 0;
    for (u32 i = 0; i < n; ++i) {
        a = (a + p[i]) % 65521u;
        b = (b + a) % 65521u;
    }
    return (b << 16) | a;
}

void sort_words(u32 *w, u32 n)
{
    for (u32 i = 1; i < n; ++i) {
        u32 v = w[i], j = i;
        while (j > 0 && w[j - 1] > v) {
            w[j] = w[j - 1];
            --j;
        }
        w[j] = v;
    }
}

/* Packed records: unaligned words and halves, loaded and stored with LWL/LWR and SWL/SWR. */
u32 pack_records(struct record *out, const struct record *in, u32 n)
{
    u32 sum = 0;
    for (u32 i = 0; i < n; ++i) {
        out[i].tag = in[i].tag ^ (u8)MODULE_SEED;
        out[i].value = in[i].value * 3u + (u32)in[i].delta;
        out[i].delta = (s16)(in[i].delta - (s16)i);
        out[i].stamp = in[i].stamp >> (i & 7);
        sum += out[i].value ^ out[i].stamp;
    }
    return sum;
}

/* Signed and unsigned division, multiplication and the high word of a product. */
s32 scale_values(s32 *values, u32 n, s32 numerator, s32 denominator)
{
    s32 total = 0;
    if (denominator == 0) denominator = 1;
    for (u32 i = 0; i < n; ++i) {
        const u32 high = (u32)(((unsigned long long)(u32)values[i] * (u32)numerator) >> 32);
        values[i] = values[i] * numerator / denominator;
        total += values[i] % (denominator | 1) + (s32)(high / ((u32)denominator | 1u));
    }
    return total;
}

/* Halfwords, signed and unsigned, and shifts by register amounts. */
u32 mix_halves(u16 *h, const s16 *s, u32 n, u32 shift)
{
    u32 acc = MODULE_SEED;
    for (u32 i = 0; i < n; ++i) {
        h[i] = (u16)((h[i] << (shift & 15)) | (h[i] >> (16 - (shift & 15))));
        acc += (u32)(s[i] >> (shift & 7)) ^ ((u32)h[i] << (i & 31));
        acc = (s32)acc < 0 ? acc >> 1 : acc << 1;
    }
    return acc;
}

u32 string_hash(const char *text)
{
    u32 hash = 2166136261u ^ MODULE_SEED;
    while (*text) hash = (hash ^ (u8)*text++) * 16777619u;
    return hash;
}

s32 compare_strings(const char *a, const char *b)
{
    while (*a && *a == *b) ++a, ++b;
    return (s32)(signed char)*a - (s32)(signed char)*b;
}

u32 count_bits(u32 value)
{
    u32 count = 0;
    for (; value; value &= value - 1) ++count;
    return count;
}

/* Module work that reaches the runtime: import calls, the interrupt state and a system call. The last import tells
   the runtime what the start computed. */
extern u32 report_start(u32 checksum, u32 name_hash);
#ifdef SOUND_MODULE
extern u32 register_handler(u32 function);
struct sound_request;
u32 sound_request(const struct sound_request *request, u32 size);
#endif

int module_start(u32 argc)
{
    const u32 state = enter_critical();
    counters[0] += import_call0(argc);
    counters[1] = import_call1(counters[0], (u32)module_name[0]);
    for (u32 i = 0; i < 64; ++i) scratch[i] = i * MODULE_SEED + counters[1];
    sort_words(scratch, 64);
    counters[2] = checksum_bytes((const u8 *)scratch, sizeof scratch);
    leave_critical(state);
    /* A runtime that answers 0 is told so through a system call. (The checksum itself is never 0: its low half
       starts above 0 and 256 bytes cannot carry it round its modulus.) */
    if (counters[1] == 0) raise_syscall(1);
    counters[3] = report_start(counters[2] ^ count_bits(counters[1]), string_hash(module_name));
#ifdef SOUND_MODULE
    register_handler((u32)(unsigned long)sound_request); /* an address of 32 bits on the IOP */
#endif
    return (int)import_call2();
}
