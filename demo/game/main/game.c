/* The game's flow: a state machine that loads and runs the three scenes in turn, the event queue the scenes fill,
   the sound requests and the report of what every scene computed. */
#include "game.h"
#include "services.h"

/* Indexed by g->scene, so the order must follow the scene numbers; tally uses the entry as the
   prefix of every per-scene report name. */
static const char* const scene_names[SCENE_COUNT] = {"opening", "battle", "quellmark"};

void game_init(struct game* g, u32 seed) {
    fill_bytes(g, 0, sizeof *g);
    /* rng_next is a xorshift, which maps a zero state to zero forever, so a zero seed is replaced
       by a fixed nonzero one. */
    g->rng = seed ? seed : 0x2545F491u;
    g->state = GS_BOOT;
}

/* A fixed ring of EVENT_CAPACITY slots: when it is full, the new event is lost and only counted in
   dropped_events. kind and arg are cut to 16 bits. */
void game_push_event(struct game* g, u32 kind, u32 arg, s32 value) {
    struct event* slot;
    if (g->queue_count == EVENT_CAPACITY) {
        ++g->dropped_events;
        return;
    }
    /* The free slot follows the queued ones. With queue_head 5 and 3 events queued it is slot 8,
       wrapping modulo EVENT_CAPACITY. */
    slot = &g->queue[(g->queue_head + g->queue_count) % EVENT_CAPACITY];
    slot->kind = (u16)kind;
    slot->arg = (u16)arg;
    slot->value = value;
    ++g->queue_count;
}

/* Unknown kinds return before the bookkeeping at the end, so event_sums is only ever indexed with
   handled kinds. */
static void handle_event(struct game* g, const struct event* e) {
    switch (e->kind) {
    case EV_TEXT: g->text_lines += e->arg; break;
    case EV_FLASH:
        ++g->flashes;
        /* The score event lands in the queue being pumped and is handled in that same pump; the
           opening's flash of 255 is worth 5 points. */
        if (e->value > 200) game_push_event(g, EV_SCORE, 0, 5);
        break;
    case EV_SOUND: game_sound(g, SOUND_SFX, e->arg, (u32)e->value, 0, 0); break;
    case EV_DAMAGE: g->health_swing -= e->value; break;
    case EV_HEAL: g->health_swing += e->value; break;
    case EV_SCORE: g->score += (u32)e->value; break;
    case EV_CHECKPOINT:
        ++g->checkpoints;
        /* The opening's checkpoint carries 1 (10 points) and the battle's carries 2 (20 points). */
        g->score += e->arg * 10u;
        break;
    case EV_SPRING:
        ++g->springs;
        g->score += (u32)e->value >> 4;
        break;
    default: return;
    }
    /* A running hash per kind, so the order of events of one kind changes it, not only their
       totals. */
    g->event_sums[e->kind] = g->event_sums[e->kind] * 31u + (u32)e->value + e->arg;
    ++g->events_handled;
}

void game_pump_events(struct game* g) {
    while (g->queue_count) {
        /* The event is copied out and its slot released before it is handled. Handlers may
           therefore push new events, even when the queue was full, and those run in this same
           loop. */
        const struct event e = g->queue[g->queue_head];
        g->queue_head = (g->queue_head + 1) % EVENT_CAPACITY;
        --g->queue_count;
        handle_event(g, &e);
    }
}

void game_report(const char* scene, const char* name, u32 value) {
    char full[REPORT_NAME_MAX];
    join_name(full, scene, name);
    svc_report(full, value);
}

void game_report_indexed(const char* scene, const char* name, s32 index, u32 value) {
    char full[REPORT_NAME_MAX];
    u32 length = join_name(full, scene, name);
    /* format_decimal can write up to 11 characters plus the terminator, so the index is appended
       only when 12 bytes are left. "battle.unit" with index 3 becomes "battle.unit3". */
    if (length + 12 < REPORT_NAME_MAX) format_decimal(full + length, index);
    svc_report(full, value);
}

u32 game_sound(struct game* g, u32 command, u32 id, u32 volume, const s16* envelope, u32 points) {
    struct sound_request request;
    u32 reply, i;
    /* The request is zeroed first because the checksum below covers all its bytes, unused envelope
       slots and padding included. */
    fill_bytes(&request, 0, sizeof request);
    request.command = command;
    request.id = id;
    request.volume = volume > 127 ? 127 : volume;
    request.points = points > 16 ? 16 : points;
    /* Only the clamped count of points is read, so callers passing no envelope must pass 0 points. */
    for (i = 0; i < request.points; ++i) request.envelope[i] = envelope[i];
    g->sound_sent = crc_update(g->sound_sent, &request, sizeof request);
    reply = svc_sound(&request, sizeof request);
    ++g->sound_requests;
    /* A multiply-by-33 hash of every reply, in order. */
    g->sound_answers = ((g->sound_answers << 5) + g->sound_answers) ^ reply;
    return reply;
}

static void tally(struct game* g) {
    /* Reads the checksum and service the scene stored in its slot. GS_LOAD zeroed the slot, so a
       scene that stores nothing reports zeros. */
    struct scene_result* r = &g->results[g->scene];
    const char* name = scene_names[g->scene];
    r->score = g->score;
    game_report(name, "checksum", r->checksum);
    game_report(name, "service", r->service);
    game_report(name, "score", r->score);
    /* g->total chains every scene's checksum and score through CRC, in scene order. */
    g->total = crc_update(g->total, &r->checksum, sizeof r->checksum);
    g->total = crc_update(g->total, &r->score, sizeof r->score);
}

static void finish(struct game* g) {
    u32 events = checksum_words(g->event_sums, EV_KIND_COUNT);
    events ^= g->events_handled * 0x01000193u;
    game_report("game", "events", events);
    game_report("game", "frames", g->frames);
    game_report("game", "flow", g->total);
    /* Net damage makes health_swing negative, and it is then reported as its two's-complement bit
       pattern. */
    game_report("game", "health", (u32)g->health_swing);
    game_report("game", "sound", g->sound_answers ^ g->sound_requests);
    game_report("game", "requests", g->sound_sent);
}

s32 game_main(struct game* g) {
    u32 steps = 0;
    s32 status = 0;
    /* Each scene takes four steps (load, run, tally, next), and boot and finish take one each, so
       three scenes end in 14 steps. The limit of 64 only stops a loop that never reaches GS_DONE,
       which answers 2; a failing scene answers 1. */
    while (g->state != GS_DONE && steps++ < 64) {
        switch (g->state) {
        case GS_BOOT:
            g->scene = 0;
            g->frames = 0;
            g->state = GS_LOAD;
            break;
        case GS_LOAD:
            /* Every scene starts from a cleared result and a zero score, so the score tally
               reports belongs to that scene alone. */
            fill_bytes(&g->results[g->scene], 0, sizeof g->results[0]);
            g->score = 0;
            g->state = GS_RUN;
            break;
        case GS_RUN:
            status = platform_run_scene(g, g->scene);
            g->results[g->scene].status = (u32)status;
            /* Events a scene queues after its last pump, such as the battle's closing score and
               checkpoint, are handled here, before tally reads the score. */
            game_pump_events(g);
            g->state = status == 0 ? GS_TALLY : GS_ERROR;
            break;
        case GS_TALLY:
            tally(g);
            g->state = GS_NEXT;
            break;
        case GS_NEXT:
            ++g->scene;
            g->state = g->scene < SCENE_COUNT ? GS_LOAD : GS_FINISH;
            break;
        case GS_FINISH:
            finish(g);
            g->state = GS_DONE;
            break;
        case GS_ERROR:
            game_report("game", "failed_scene", g->scene);
            game_report("game", "failed_status", (u32)status);
            g->state = GS_DONE;
            return 1;
        default: g->state = GS_ERROR; break;
        }
    }
    return g->state == GS_DONE ? 0 : 2;
}
