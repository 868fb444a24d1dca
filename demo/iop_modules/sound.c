/* The sound module's request handler (linked into LIBSD only): the EE game sends it request blocks (play music, a
   sound effect, stop, volume) and it drives the SPU2 through its registers, core 1 only. It makes its own sample
   data on the first request, a looped triangle for the music and a looped noise burst for the effects, ADPCM coded
   with filter 0, and writes it into sound RAM through the data port.
   Built for the IOP by build.sh; built for the host (HOST_BUILD) by the demo's reference program, where the register
   accesses go to the host's functions. */
typedef unsigned int u32;
typedef int s32;
typedef unsigned short u16;
typedef short s16;
typedef unsigned char u8;

struct sound_request {
    u32 command;
    u32 id;
    u32 volume;
    u32 points;
    s16 envelope[16];
};

#ifdef HOST_BUILD
void host_spu2_write(u32 offset, u16 value);
u16 host_spu2_read(u32 offset);
#define SPU_WRITE(offset, value) host_spu2_write((offset), (u16)(value))
#define SPU_READ(offset) host_spu2_read(offset)
#else
#define SPU_WRITE(offset, value) (*(volatile u16 *)(0xBF900000u + (offset)) = (u16)(value))
#define SPU_READ(offset) (*(volatile u16 *)(0xBF900000u + (offset)))
#endif

#define CORE 0x400u /* core 1's registers */
#define VOICE(v, reg) (CORE + (v) * 16u + (reg))
#define VOICE_ADDR(v, reg) (CORE + 0x1C0u + (v) * 12u + (reg))
#define REG_VMIXL (CORE + 0x188u)
#define REG_VMIXR (CORE + 0x190u)
#define REG_MMIX (CORE + 0x198u)
#define REG_ATTR (CORE + 0x19Au)
#define REG_KON (CORE + 0x1A0u)
#define REG_KOFF (CORE + 0x1A4u)
#define REG_TSA (CORE + 0x1A8u)
#define REG_DATA (CORE + 0x1ACu)
#define REG_ENDX (CORE + 0x340u)
#define REG_MVOLL 0x788u
#define REG_MVOLR 0x78Au

#define TONE_ADDRESS 0x3000u  /* sound RAM words */
#define NOISE_ADDRESS 0x3100u
#define NOISE_BLOCKS 4u
#define MUSIC_VOICES 3u
#define EFFECT_VOICE 4u
#define EFFECT_VOICES 8u

/* Pitch register values of the twelve semitones from C4 for a 28-sample cycle at 48 kHz. */
static const u16 semitone_pitch[12] = {0x0272, 0x0298, 0x02C0, 0x02EA, 0x0317, 0x0347,
                                       0x037A, 0x03AF, 0x03E8, 0x0425, 0x0465, 0x04A9};
static const u32 chord[MUSIC_VOICES] = {0, 4, 7};

static u32 sound_ready;
static u32 effects_played;
static u32 noise_state = 0x2F6Bu;

static void set_address(u32 reg, u32 words)
{
    SPU_WRITE(reg, words >> 16);
    SPU_WRITE(reg + 2u, words & 0xFFFFu);
}

/* One ADPCM block: filter 0, the given shift and flags, 28 four-bit samples. */
static void write_block(const s32 *nibbles, u32 shift, u32 flags)
{
    u32 word, i;
    SPU_WRITE(REG_DATA, shift | (flags << 8));
    for (word = 0; word < 7; ++word) {
        u32 packed = 0;
        for (i = 0; i < 4; ++i) packed |= ((u32)nibbles[word * 4 + i] & 15u) << (4 * i);
        SPU_WRITE(REG_DATA, packed);
    }
}

static void make_samples(void)
{
    s32 nibbles[28];
    u32 i, block;
    set_address(REG_TSA, TONE_ADDRESS);
    for (i = 0; i < 28; ++i) nibbles[i] = i < 14 ? (s32)i - 7 : 20 - (s32)i;
    write_block(nibbles, 1, 7); /* loop start, loop end, repeat */
    set_address(REG_TSA, NOISE_ADDRESS);
    for (block = 0; block < NOISE_BLOCKS; ++block) {
        for (i = 0; i < 28; ++i) {
            noise_state ^= noise_state << 13;
            noise_state ^= noise_state >> 17;
            noise_state ^= noise_state << 5;
            nibbles[i] = (s32)(noise_state >> 28) - 8;
        }
        write_block(nibbles, 2 + block, block == 0 ? 4u : block == NOISE_BLOCKS - 1 ? 3u : 0u);
    }
}

static void start_core(void)
{
    SPU_WRITE(REG_ATTR, 0x8000u);
    SPU_WRITE(REG_MMIX, 0x0C00u);
    SPU_WRITE(REG_MVOLL, 0x3FFFu);
    SPU_WRITE(REG_MVOLR, 0x3FFFu);
    make_samples();
    SPU_WRITE(REG_VMIXL, 0xFFFFu);
    SPU_WRITE(REG_VMIXL + 2u, 0x00FFu);
    SPU_WRITE(REG_VMIXR, 0xFFFFu);
    SPU_WRITE(REG_VMIXR + 2u, 0x00FFu);
    sound_ready = 1;
}

static u32 envelope_point(const struct sound_request *r, u32 index)
{
    if (r->points == 0) return 0;
    return (u32)(u16)r->envelope[index < r->points ? index : r->points - 1];
}

/* Volume 0-127 spread over two channels: pan 0 is full left, 16 full right. */
static void set_volume(u32 voice, u32 volume, u32 pan)
{
    const u32 level = (volume > 127 ? 127 : volume) * 0x3FFFu / 127u;
    SPU_WRITE(VOICE(voice, 0u), level * (16u - pan) / 16u);
    SPU_WRITE(VOICE(voice, 2u), level * (8u + pan) / 24u);
}

static void key_on(u32 mask)
{
    SPU_WRITE(REG_KON, mask & 0xFFFFu);
    SPU_WRITE(REG_KON + 2u, mask >> 16);
}

static void key_off(u32 mask)
{
    SPU_WRITE(REG_KOFF, mask & 0xFFFFu);
    SPU_WRITE(REG_KOFF + 2u, mask >> 16);
}

static u32 play_music(const struct sound_request *r)
{
    const u32 root = r->id % 12u;
    const u32 attack = 10u + (envelope_point(r, 0) & 3u);
    const u32 sustain = (envelope_point(r, r->points / 2u) >> 4) & 15u;
    const u32 release = 12u + (envelope_point(r, 15) & 3u);
    u32 v, mask = 0;
    for (v = 0; v < MUSIC_VOICES; ++v) {
        const u32 note = root + chord[v];
        u32 pitch = semitone_pitch[note % 12u];
        if (note >= 12u) pitch <<= 1;
        set_volume(v, r->volume, 4u + 4u * v);
        SPU_WRITE(VOICE(v, 4u), pitch);
        SPU_WRITE(VOICE(v, 6u), (attack << 10) | (13u << 4) | sustain);
        SPU_WRITE(VOICE(v, 8u), 0x1F00u | 0x20u | release);
        set_address(VOICE_ADDR(v, 0u), TONE_ADDRESS);
        mask |= 1u << v;
    }
    key_on(mask);
    return mask;
}

static u32 play_effect(const struct sound_request *r)
{
    const u32 voice = EFFECT_VOICE + effects_played++ % EFFECT_VOICES;
    set_volume(voice, r->volume, r->id % 17u);
    SPU_WRITE(VOICE(voice, 4u), 0x0800u + (r->id & 0xFFu) * 16u);
    SPU_WRITE(VOICE(voice, 6u), (2u << 10) | (9u << 4) | 2u);
    SPU_WRITE(VOICE(voice, 8u), 0x8000u | 0x4000u | (14u << 8) | 0x20u | 10u);
    set_address(VOICE_ADDR(voice, 0u), NOISE_ADDRESS);
    key_on(1u << voice);
    return 1u << voice;
}

/* Answers the request; the reply also carries which voices passed a loop end by now. */
u32 sound_request(const struct sound_request *r, u32 size)
{
    u32 voices = 0, v;
    if (size < 16u) return 0xFFFFFFFFu;
    if (!sound_ready) start_core();
    switch (r->command) {
    case 1: voices = play_music(r); break;
    case 2: voices = play_effect(r); break;
    case 3:
        key_off((1u << MUSIC_VOICES) - 1u);
        voices = 0;
        break;
    case 4:
        for (v = 0; v < MUSIC_VOICES; ++v) set_volume(v, r->volume, 4u + 4u * v);
        voices = (1u << MUSIC_VOICES) - 1u;
        break;
    default: return 0xFFFFFFFEu;
    }
    return (r->command << 24) ^ (voices << 8) ^ (SPU_READ(REG_ENDX) & 0xFFFFu) ^ (effects_played << 20);
}
