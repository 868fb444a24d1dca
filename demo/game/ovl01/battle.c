/* Scene 1, the battle: three heroes against three creatures of the moor, turn by turn. Each turn sorts the living by
   speed (the main executable's sort calls back into this overlay's comparison), every unit's class picks its action,
   damage is a fixed-point formula with random variance and critical hits, and status effects run their course. Every
   third turn the units' poses go to the VU1 skinning program; hits are sent to the sound module. */
#include "game.h"
#include "services.h"

#define UNIT_COUNT 6
#define MAX_TURNS 40
#define LOG_CAPACITY 256
#define BONES 3

enum unit_class { CLASS_WARRIOR, CLASS_MAGE, CLASS_HEALER, CLASS_ROGUE, CLASS_GOLEM, CLASS_WYRM };
enum status_effect { ST_NONE, ST_POISON, ST_STUN, ST_SHIELD, ST_HASTE, ST_REGEN, ST_BURN };
enum action { ACT_WAIT, ACT_STRIKE, ACT_FIREBALL, ACT_MEND, ACT_BACKSTAB, ACT_SLAM, ACT_BREATH, ACT_GUARD, ACT_VENOM };

/* side 0 is the heroes and side 1 the creatures. index is the roster position, used for tie-breaks
   and in the log. guard is set by ACT_GUARD and cleared when the unit next acts. */
struct unit {
    u8 side, cls, status, status_turns;
    s32 hp, max_hp, attack, defense, speed;
    u32 index;
    u32 guard;
};

struct battle {
    struct unit units[UNIT_COUNT];
    /* order holds unit indices, not units. */
    u32 order[UNIT_COUNT];
    u32 order_count;
    u32 rng;
    u32 turn;
    u32 log[LOG_CAPACITY];
    u32 log_count;
    u32 crits, misses;
    /* It is a 16.16 sum, so it wraps modulo 2^32. */
    u32 dealt; /* every hit's exact amount, the fraction the whole-number hits drop included */
    u32 vu_sum, sound_sum;
    struct vu_buffer vu;
};

/* The warrior and the wyrm are equally fast: the turn order breaks their tie by roster order. */
static const struct unit roster[UNIT_COUNT] = {
    {0, CLASS_WARRIOR, ST_NONE, 0, 120, 120, 18, 12, 9, 0, 0}, {0, CLASS_MAGE, ST_NONE, 0, 70, 70, 24, 6, 11, 1, 0},
    {0, CLASS_HEALER, ST_NONE, 0, 80, 80, 10, 8, 10, 2, 0},    {1, CLASS_ROGUE, ST_NONE, 0, 85, 85, 16, 8, 14, 3, 0},
    {1, CLASS_GOLEM, ST_NONE, 0, 160, 160, 14, 18, 4, 4, 0},   {1, CLASS_WYRM, ST_NONE, 0, 110, 110, 20, 10, 9, 5, 0},
};

/* A unit's pose angles per bone, by class. */
static const u16 class_pose[6][BONES] = {
    {0x0800, 0x1000, 0x0400}, {0x0200, 0x0600, 0x1200}, {0x0100, 0x0300, 0x0500},
    {0x1400, 0x0800, 0x0C00}, {0x0000, 0x0200, 0x0200}, {0x2000, 0x1800, 0x1000},
};

/* The comparison callback reads the units through it; initialised, so it lives in the image (overlays have no .bss). */
static struct battle* current = 0;

/* Faster first; ties by roster order, so the order is the same on every machine. */
static s32 compare_speed(const void* a, const void* b) {
    /* a and b point at entries of order, that is, unit indices. */
    const struct unit* ua = &current->units[*(const u32*)a];
    const struct unit* ub = &current->units[*(const u32*)b];
    const s32 sa = ua->speed + (ua->status == ST_HASTE ? 6 : 0);
    const s32 sb = ub->speed + (ub->status == ST_HASTE ? 6 : 0);
    /* sb - sa is positive when b is faster, which moves a after b. Mage (11) against rogue (14)
       gives 3, so the rogue goes first. The tied warrior and wyrm give 0 - 5, so the warrior goes
       first. */
    if (sa != sb) return sb - sa;
    return (s32)ua->index - (s32)ub->index;
}

static void log_action(struct battle* b, u32 actor, u32 action, u32 target, s32 amount) {
    /* Four bits each for actor, action and target, and 20 for the amount; negative amounts keep
       only their low 20 bits. Once the log is full, further entries are lost. */
    if (b->log_count < LOG_CAPACITY)
        b->log[b->log_count++] = (actor << 28) | (action << 24) | (target << 20) | ((u32)amount & 0xFFFFFu);
}

static u32 side_alive(const struct battle* b, u32 side) {
    u32 i, count = 0;
    for (i = 0; i < UNIT_COUNT; ++i)
        if (b->units[i].side == side && b->units[i].hp > 0) ++count;
    return count;
}

/* The living unit of the given side with the least health (for attacks) or the largest missing health (heals). */
static s32 pick_target(const struct battle* b, u32 side, u32 wounded) {
    /* best stays -1 when the side has no living unit. */
    s32 best = -1;
    s32 best_value = 0x7FFFFFFF;
    u32 i;
    for (i = 0; i < UNIT_COUNT; ++i) {
        const struct unit* u = &b->units[i];
        s32 value;
        if (u->side != side || u->hp <= 0) continue;
        /* Missing health is hp - max_hp, most negative for the most hurt unit. The strict < keeps
           the lowest index on ties. */
        value = wounded ? u->hp - u->max_hp : u->hp;
        if (value < best_value) {
            best_value = value;
            best = (s32)i;
        }
    }
    return best;
}

static s32 damage(struct battle* b, const struct unit* actor, struct unit* target, u32 power) {
    /* ratio = attack / (defense + 4). A warrior (18) hitting the golem (18) gives about 0.82, so a
       strike of power 10 comes to about 8.2 before variance. */
    const fx ratio = fx_div(FX(actor->attack), FX(target->defense) + FX(4));
    fx amount = fx_mul(FX((s32)power), ratio);
    /* The variance lies in [1 - 0x1800/65536, 1 + 0x1800/65536), roughly ±9.4%. */
    const fx variance = FX_ONE - 0x1800 + (fx)rng_range(&b->rng, 0x3000);
    s32 whole;
    amount = fx_mul(amount, variance);
    /* One roll in 16 is a critical hit, worth +50%. */
    if (rng_range(&b->rng, 16) == 0) {
        amount += amount / 2;
        ++b->crits;
    }
    /* A shield halves the amount and guard scales it by 0xA000/65536 = 0.625. A guarding unit
       whose shield took hold gets both, 0.3125. */
    if (target->status == ST_SHIELD) amount /= 2;
    if (target->guard) amount = fx_mul(amount, 0xA000);
    /* dealt adds the full 16.16 amount before truncation, while the hp loss is the whole part, at
       least 1. */
    b->dealt += (u32)amount;
    whole = amount >> 16;
    if (whole < 1) whole = 1;
    target->hp -= whole;
    if (target->hp < 0) target->hp = 0;
    return whole;
}

static u32 choose_action(struct battle* b, const struct unit* actor) {
    /* roll runs from 0 to 99 and sets each class's odds; a warrior guards on 20 of 100 rolls. */
    const u32 roll = rng_range(&b->rng, 100);
    switch (actor->cls) {
    case CLASS_WARRIOR: return roll < 20 ? ACT_GUARD : ACT_STRIKE;
    case CLASS_MAGE: return roll < 70 ? ACT_FIREBALL : ACT_STRIKE;
    case CLASS_HEALER: {
        const s32 wounded = pick_target(b, actor->side, 1);
        /* A healer always mends when its most hurt ally is below half health, and otherwise half
           the time. */
        if (wounded >= 0 && b->units[wounded].hp * 2 < b->units[wounded].max_hp) return ACT_MEND;
        return roll < 50 ? ACT_MEND : ACT_STRIKE;
    }
    case CLASS_ROGUE: return roll < 40 ? ACT_BACKSTAB : (roll < 60 ? ACT_VENOM : ACT_STRIKE);
    case CLASS_GOLEM: return roll < 35 ? ACT_SLAM : ACT_GUARD;
    case CLASS_WYRM: return roll < 30 ? ACT_BREATH : ACT_STRIKE;
    default: return ACT_WAIT;
    }
}

static void apply_status(struct unit* u, u32 status, u32 turns) {
    /* A status is replaced only when the unit has none or the new one lasts longer. Poison with 1
       turn left yields to a 2-turn burn; poison with 3 turns does not. */
    if (u->status == ST_NONE || u->status_turns < turns) {
        u->status = (u8)status;
        u->status_turns = (u8)turns;
    }
}

static void act(struct game* g, struct battle* b, struct unit* actor, u32 action) {
    const u32 foes = actor->side ^ 1u;
    /* Attacks aim at the living foe with the least health; with no foe left, the unit does
       nothing. */
    s32 target = pick_target(b, foes, 0);
    s32 amount = 0;
    u32 i;
    /* Clearing guard here makes it last from the guard action until the unit's next action. */
    actor->guard = 0;
    if (target < 0) return;
    switch (action) {
    case ACT_STRIKE: amount = damage(b, actor, &b->units[target], 10); break;
    case ACT_FIREBALL:
        /* Fireball hits every living foe and sums the damage; target stays the weakest foe for the
           event and the log. */
        for (i = 0; i < UNIT_COUNT; ++i)
            if (b->units[i].side == foes && b->units[i].hp > 0) {
                amount += damage(b, actor, &b->units[i], 7);
                if (rng_range(&b->rng, 4) == 0) apply_status(&b->units[i], ST_BURN, 2);
            }
        break;
    case ACT_MEND:
        /* Mending retargets to the actor's own side, and the actor itself is alive, so a target
           exists. */
        target = pick_target(b, actor->side, 1);
        amount = 18 + (s32)rng_range(&b->rng, 8);
        b->units[target].hp += amount;
        if (b->units[target].hp > b->units[target].max_hp) b->units[target].hp = b->units[target].max_hp;
        if (rng_range(&b->rng, 3) == 0) apply_status(&b->units[target], ST_REGEN, 3);
        /* The event carries the rolled amount, before the clamp to max_hp. */
        game_push_event(g, EV_HEAL, (u32)target, amount);
        break;
    case ACT_BACKSTAB:
        amount = damage(b, actor, &b->units[target], b->units[target].status == ST_STUN ? 22 : 14);
        break;
    case ACT_SLAM:
        amount = damage(b, actor, &b->units[target], 12);
        if (rng_range(&b->rng, 2) == 0) apply_status(&b->units[target], ST_STUN, 1);
        break;
    case ACT_BREATH:
        for (i = 0; i < UNIT_COUNT; ++i)
            if (b->units[i].side == foes && b->units[i].hp > 0) amount += damage(b, actor, &b->units[i], 9);
        break;
    case ACT_GUARD:
        actor->guard = 1;
        apply_status(actor, ST_SHIELD, 1);
        break;
    case ACT_VENOM:
        amount = damage(b, actor, &b->units[target], 6);
        apply_status(&b->units[target], ST_POISON, 3);
        break;
    default: break;
    }
    /* Every other action, waiting included, sends a damage event; hits above 20 also request sound
       10 + action. */
    if (action != ACT_MEND && action != ACT_GUARD) {
        game_push_event(g, EV_DAMAGE, (u32)target, amount);
        if (amount > 20) game_push_event(g, EV_SOUND, 10 + action, amount);
    }
    log_action(b, actor->index, action, (u32)target, amount);
}

/* What a status does at the start of its unit's turn; answers whether the unit may act. */
static u32 status_tick(struct battle* b, struct unit* u) {
    u32 may_act = 1;
    switch (u->status) {
    case ST_NONE: return 1;
    /* Poison takes max_hp / 16 + 1 per turn, 8 for the warrior's 120; regen gives max_hp / 12, 10
       for the same unit. */
    case ST_POISON: u->hp -= u->max_hp / 16 + 1; break;
    case ST_BURN: u->hp -= 5; break;
    case ST_STUN: may_act = 0; break;
    case ST_SHIELD: break;
    case ST_HASTE: break;
    case ST_REGEN: u->hp += u->max_hp / 12; break;
    default: break;
    }
    if (u->hp > u->max_hp) u->hp = u->max_hp;
    if (u->hp < 1) u->hp = 1; /* statuses never finish a unit */
    /* The count runs down at the unit's own turn start. A 1-turn stun therefore costs exactly one
       turn and clears, and a 1-turn shield from guarding lasts until the guard's next turn. */
    if (u->status_turns == 0 || --u->status_turns == 0) u->status = ST_NONE;
    /* Action 15 marks a status tick in the log, with the status as target and hp as amount. */
    log_action(b, u->index, 15, u->status, u->hp);
    return may_act;
}

static u32 skin(struct battle* b) {
    u32 i, j;
    vu_begin(&b->vu, VU_PROGRAM_BATTLE_SKIN, b->turn);
    for (i = 0; i < UNIT_COUNT; ++i) {
        const struct unit* u = &b->units[i];
        /* The hp ratio in 16.16, also sent as each vertex's w. */
        const fx health = fx_div(FX(u->hp), FX(u->max_hp));
        struct mat3 joint, chain;
        /* Foes' chains start with a different yaw from the heroes'. */
        mat_rotation(&chain, u->side ? 0x8000u : 0u, 0);
        for (j = 0; j < BONES; ++j) {
            /* The bend grows with health and with the turn number. */
            const u32 bend = class_pose[u->cls][j] + (u32)fx_mul(health, 0x0800) + b->turn * 0x100u;
            struct vec3 bone = {FX(2), FX((s32)j * 3), 0};
            struct vec3 placed;
            mat_rotation(&joint, 0, bend);
            /* Each joint multiplies onto the chain, so a bone is placed by every joint before it. */
            mat_multiply(&chain, &chain, &joint);
            mat_apply(&chain, &bone, &placed, 1);
            /* Units are spread 8 apart along x: unit 0 at -20, unit 5 at 20. */
            placed.x += FX((s32)i * 8 - 20);
            vu_add_vertex(&b->vu, &placed, health);
        }
    }
    /* 6 units of 3 bones fill 18 data quadwords. */
    return vu_submit(&b->vu);
}

static void battle_turn(struct game* g, struct battle* b) {
    u32 i;
    b->order_count = 0;
    /* Only units alive at the start of the turn get a place in the order. */
    for (i = 0; i < UNIT_COUNT; ++i)
        if (b->units[i].hp > 0) b->order[b->order_count++] = i;
    /* compare_speed reads the units through current, so it must point at this battle before
       sorting. */
    current = b;
    sort_items(b->order, b->order_count, sizeof b->order[0], compare_speed);
    for (i = 0; i < b->order_count; ++i) {
        struct unit* u = &b->units[b->order[i]];
        /* A unit killed earlier in the turn keeps its place but is skipped. */
        if (u->hp <= 0) continue;
        if (!status_tick(b, u)) continue;
        act(g, b, u, choose_action(b, u));
        /* The turn stops as soon as one side is wiped out. */
        if (!side_alive(b, 0) || !side_alive(b, 1)) break;
    }
    /* Only turns 0, 3, 6 and so on are skinned. */
    if (b->turn % 3 == 0) b->vu_sum = b->vu_sum * 31u + skin(b);
    game_pump_events(g);
}

s32 battle_main(struct game* g) {
    static const s16 drums[4] = {100, 80, 100, 60};
    struct battle b;
    u32 i, hp = 0, winner;
    fill_bytes(&b, 0, sizeof b);
    memcpy(b.units, roster, sizeof roster);
    /* OR with 1 keeps the scene's xorshift state nonzero. */
    b.rng = rng_next(&g->rng) | 1u;
    b.sound_sum = game_sound(g, SOUND_BGM_PLAY, 21, 110, drums, 4);
    while (b.turn < MAX_TURNS && side_alive(&b, 0) && side_alive(&b, 1)) {
        battle_turn(g, &b);
        ++b.turn;
    }
    /* winner is 0 for the heroes, 1 for the creatures, and 2 when both sides still stand at the
       turn limit. */
    winner = side_alive(&b, 0) ? (side_alive(&b, 1) ? 2u : 0u) : 1u;
    for (i = 0; i < UNIT_COUNT; ++i) {
        /* Hashes health and status in roster order. */
        hp = hp * 131u + (u32)b.units[i].hp + ((u32)b.units[i].status << 24);
        game_report_indexed("battle", "unit", (s32)i, (u32)b.units[i].hp);
    }
    b.sound_sum ^= game_sound(g, SOUND_STOP, 21, 0, 0, 0);
    /* Each turn counts as four frames. */
    g->frames += b.turn * 4;
    /* These two events stay queued; game_main pumps them after the scene returns and before tally
       reads the score. */
    game_push_event(g, EV_SCORE, 0, (s32)(winner == 0 ? 500 : 100));
    game_push_event(g, EV_CHECKPOINT, 2, 0);

    game_report("battle", "turns", b.turn);
    game_report("battle", "winner", winner);
    game_report("battle", "health", hp);
    game_report("battle", "log", checksum_words(b.log, b.log_count));
    game_report("battle", "crits", b.crits);
    game_report("battle", "dealt", b.dealt);
    game_report("battle", "vu", b.vu_sum);
    /* A CRC over the log's bytes, seeded with the health hash mixed with the turn count. */
    g->results[1].checksum = crc_update(hp ^ b.turn, b.log, b.log_count * 4);
    g->results[1].service = b.vu_sum ^ b.sound_sum;
    /* The battle always answers success; its outcome travels in the reports. */
    return 0;
}
