// demo_reference: the demo game as the same code gives it when built for the host. The game's C code calls the
// runtime's services directly; the VU programs, the ten IOP modules' starts and the sound module are the host's
// builds of the same work. It writes what came out as the header the game compares its own run with.
//   demo_reference [OUTPUT.h]   (without an argument: to standard output)
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "game_services.h"
#include "host_vu.h"
#include "ee_cases.h"
#include "iop_cases.h"
#include "outcome.h"

extern "C" {
#include "game.h"
#include "services.h"
}

// The order of this list gives each module's index in kHostModules, which main pairs by position
// with iopCases(i) and iopModuleSlot(i).
#define DEMO_MODULES(X) \
    X(SIO2MAN) X(MCMAN) X(MCSERV) X(SIO2D) X(DBCMAN) X(DS2O_D) X(LIBSD) X(SDHD) X(CDVDSTM) X(ZADIDED)

extern "C" {
u32 sound_request(const struct sound_request* request, u32 size);  // LIBSD's handler, demo/iop_modules/sound.c

// module.c's functions, once per module (module_host.c prefixes their names).
#define DECLARE_FUNCTIONS(name)                                                  \
    u32 name##_checksum_bytes(const u8* p, u32 n);                               \
    void name##_sort_words(u32* w, u32 n);                                       \
    u32 name##_pack_records(void* out, const void* in, u32 n);                   \
    s32 name##_scale_values(s32* values, u32 n, s32 numerator, s32 denominator); \
    u32 name##_mix_halves(u16* h, const s16* s, u32 n, u32 shift);               \
    u32 name##_string_hash(const char* text);                                    \
    s32 name##_compare_strings(const char* a, const char* b);                    \
    u32 name##_count_bits(u32 value);                                            \
    int name##_module_start(u32 argc);
// Declares the nine prefixed functions for each listed module.
DEMO_MODULES(DECLARE_FUNCTIONS)
#undef DECLARE_FUNCTIONS
}

namespace {

using namespace verdax::game;

struct HostSound : SoundExecutor {
    bool request(const uint8_t* block, uint32_t size, uint32_t& reply, std::string&) override {
        // The request is copied into a zeroed, 16-byte-aligned buffer of the largest request size,
        // so bytes past size read as zero; svc_sound caps the size it passes on at the same bound.
        alignas(16) uint8_t copy[SoundService::kMaxRequest] = {};
        std::memcpy(copy, block, size);
        reply = sound_request(reinterpret_cast<const struct sound_request*>(copy), size);
        return true;
    }
};

// A case's arguments as a host build takes them: a buffer as a pointer into its bytes, the rest as values.
void hostArguments(const GuestCase& c, std::vector<std::vector<uint8_t>>& buffers, uint32_t (&a)[4], void* (&p)[4]) {
    // At most four arguments are taken, each kept at its own position. A buffer argument fills
    // only p[i] with a pointer into buffers[value] at its offset, and at() throws on a bad index;
    // a value fills only a[i]. The other slot keeps the caller's zero or null.
    for (size_t i = 0; i < c.arguments.size() && i < 4; ++i) {
        if (c.arguments[i].buffer)
            p[i] = buffers.at(c.arguments[i].value).data() + c.arguments[i].offset;
        else
            a[i] = c.arguments[i].value;
    }
}

// The host build of one module's C functions.
struct HostModule {
    u32 (*checksumBytes)(const u8*, u32);
    void (*sortWords)(u32*, u32);
    u32 (*packRecords)(void*, const void*, u32);
    s32 (*scaleValues)(s32*, u32, s32, s32);
    u32 (*mixHalves)(u16*, const s16*, u32, u32);
    u32 (*stringHash)(const char*);
    s32 (*compareStrings)(const char*, const char*);
    u32 (*countBits)(u32);
    int (*moduleStart)(u32);
};

#define MODULE_ROW(name)                                                                                         \
    {name##_checksum_bytes, name##_sort_words,      name##_pack_records, name##_scale_values, name##_mix_halves, \
     name##_string_hash,    name##_compare_strings, name##_count_bits,   name##_module_start},
// One row of function pointers per module, in DEMO_MODULES order, with each row's entries in the
// order of HostModule's fields.
const HostModule kHostModules[kIopModuleCount] = {DEMO_MODULES(MODULE_ROW)};
#undef MODULE_ROW

struct HostCaller : GuestCaller {
    bool call(const GuestCase& c, std::vector<std::vector<uint8_t>>& buffers, uint32_t& result,
              std::string& error) override {
        const HostModule& m = kHostModules[module];
        uint32_t a[4] = {};
        void* p[4] = {};
        hostArguments(c, buffers, a, p);
        switch (c.function) {
        case kChecksumBytes: result = m.checksumBytes(static_cast<const u8*>(p[0]), a[1]); return true;
        case kSortWords: m.sortWords(static_cast<u32*>(p[0]), a[1]); return true;
        case kPackRecords: result = m.packRecords(p[0], p[1], a[2]); return true;
        case kScaleValues:
            result = static_cast<u32>(
                m.scaleValues(static_cast<s32*>(p[0]), a[1], static_cast<s32>(a[2]), static_cast<s32>(a[3])));
            return true;
        case kMixHalves:
            result = m.mixHalves(static_cast<u16*>(p[0]), static_cast<const s16*>(p[1]), a[2], a[3]);
            return true;
        case kStringHash: result = m.stringHash(static_cast<const char*>(p[0])); return true;
        case kCompareStrings:
            result = static_cast<u32>(m.compareStrings(static_cast<const char*>(p[0]), static_cast<const char*>(p[1])));
            return true;
        case kCountBits: result = m.countBits(a[0]); return true;
        case kModuleStart:
            // A start's own return value is dropped, and the result comes from the imports digest
            // and the system-call count. That count is never reset in this file, so it covers
            // every system call since the program began.
            m.moduleStart(a[0]);
            result = startResult(imports->digest.value, *syscalls);
            return true;
        case kSoundRequest:
            result = sound_request(static_cast<const struct sound_request*>(p[0]), a[1]);
            return true;
        default: error = "no host build of this function"; return false;
        }
    }
    // module selects the row of kHostModules. imports and syscalls are dereferenced for
    // kModuleStart, so they must be set before such a case runs, as main does.
    int module = 0;
    const IopImports* imports = nullptr;  // what the starts tell the runtime
    const uint32_t* syscalls = nullptr;   // the system calls they made
};

// The host build of the translated code's conformance cases: the same C functions, called directly.
struct HostGameCaller : GuestCaller {
    // Holds a reference to the host's reports vector, the same one svc_report appends to, so
    // reports() shows what the game's cases add while they run.
    explicit HostGameCaller(const std::vector<Report>& reports) : reported(reports) {}

    bool call(const GuestCase& c, std::vector<std::vector<uint8_t>>& buffers, uint32_t& result,
              std::string& error) override {
        uint32_t a[4] = {};
        void* p[4] = {};
        hostArguments(c, buffers, a, p);
        // Reinterprets an argument slot as signed for the functions that take s32.
        const auto s = [](uint32_t v) { return static_cast<s32>(v); };
        switch (c.function) {
        case kFxDiv: result = static_cast<u32>(fx_div(s(a[0]), s(a[1]))); return true;
        case kFxSqrt: result = static_cast<u32>(fx_sqrt(s(a[0]))); return true;
        case kFxAtan2: result = fx_atan2(s(a[0]), s(a[1])); return true;
        case kFxSin: result = static_cast<u32>(fx_sin(a[0])); return true;
        case kFloatBits: result = float_bits(s(a[0])); return true;
        case kFxFromFloatBits: result = static_cast<u32>(fx_from_float_bits(a[0])); return true;
        case kRngRange: result = rng_range(static_cast<u32*>(p[0]), a[1]); return true;
        case kCopyBytes: copy_bytes(p[0], p[1], a[2]); return true;
        case kFormatDecimal: result = format_decimal(static_cast<char*>(p[0]), s(a[1])); return true;
        case kFormatHex: result = format_hex(static_cast<char*>(p[0]), a[1], a[2]); return true;
        case kJoinName:
            result = join_name(static_cast<char*>(p[0]), static_cast<const char*>(p[1]), static_cast<const char*>(p[2]));
            return true;
        case kVecNormalize: result = static_cast<u32>(vec_normalize(static_cast<struct vec3*>(p[0]))); return true;
        case kMemset: std::memset(p[0], static_cast<int>(a[1]), a[2]); return true;
        case kGamePlay:
        case kGameFromState: {
            auto* g = static_cast<struct game*>(p[0]);
            // Both game cases seed the game from a[1]; kGameFromState then overrides the state
            // with a[2] before game_main runs.
            game_init(g, a[1]);
            if (c.function == kGameFromState) g->state = a[2];
            result = static_cast<u32>(game_main(g));
            return true;
        }
        default: error = "no host build of this function"; return false;
        }
    }
    const std::vector<Report>* reports() const override { return &reported; }

    const std::vector<Report>& reported;
};

struct Host {
    // Member order matters: sound and vu are built from iop, soundModule and vuPrograms, which are
    // declared, and therefore constructed, before them.
    plx::iop::detail::IopMemory iop;
    IopImports imports;
    HostSound soundModule;
    reference::HostVu vuPrograms;
    SoundService sound{iop, soundModule};
    VuService vu{vuPrograms};
    std::vector<Report> reports;
    uint32_t syscalls = 0;
};

// Set at the top of main, and every C entry point below reaches the host through it, so none of
// them may run before that.
Host* host = nullptr;

}  // namespace

extern "C" {

u32 host_import(u32 number, u32 a0, u32 a1) {
    // Only two import arguments come from the module, and the last two words are zero.
    const uint32_t arguments[4] = {a0, a1, 0, 0};
    return host->imports.answer(number, arguments);
}

// System calls are only counted here; HostCaller folds the count into each start's result.
void host_syscall(u32) { ++host->syscalls; }

// SPU2 register offsets are relative to a fixed base in the IOP memory model.
void host_spu2_write(u32 offset, u16 value) { host->iop.write16(0xBF900000u + offset, value); }
u16 host_spu2_read(u32 offset) { return host->iop.read16(0xBF900000u + offset); }

u32 svc_report(const char* name, u32 value) {
    host->reports.push_back({name, value});
    return 0;
}

// Nothing is loaded on the host, and the call reports 0.
u32 svc_load_overlay(u32, void*, u32) { return 0; }

u32 svc_vu1_run(u32 program, void* buffer, u32 qwords) {
    // More than 64 quadwords is refused with 2 before the VU service sees the buffer.
    if (qwords > 64) return 2;
    return host->vu.run(program, static_cast<uint8_t*>(buffer), qwords);
}

u32 svc_sound(const struct sound_request* request, u32 size) {
    // The size is capped at kMaxRequest, so HostSound's copy stays within its buffer.
    return host->sound.request(reinterpret_cast<const uint8_t*>(request),
                               size < SoundService::kMaxRequest ? size : SoundService::kMaxRequest);
}

s32 platform_run_scene(struct game* g, u32 scene) {
    // Scenes 0 to 2 run the three scene entry points, and any other number answers -2.
    switch (scene) {
    case 0: return opening_main(g);
    case 1: return battle_main(g);
    case 2: return quellmark_main(g);
    default: return -2;
    }
}
}

int main(int argc, char** argv) {
    // The host state is static. frameDone hands each frame end that the VU service signals to the
    // sound service as a video frame.
    static Host state;
    host = &state;
    state.vu.frameDone = [] { host->sound.videoFrame(); };

#define START(name) name##_module_start(0);
    // Starts every module in list order with argc 0 before the game runs.
    DEMO_MODULES(START)
#undef START

    static struct game g;
    // The seed is fixed, so every run of this program starts the game from the same state.
    game_init(&g, 0x5EED1234u);
    Outcome o;
    o.status = game_main(&g);
    // finish() runs only after game_main returns, and before any error or count is read.
    state.sound.finish();

    // The first non-empty message among the VU, sound and unknown-import errors ends the program
    // with 1, before anything is written.
    for (const std::string* failure : {&state.vu.error, &state.sound.error, &state.imports.unknown})
        if (!failure->empty()) {
            std::fprintf(stderr, "demo_reference: %s\n", failure->c_str());
            return 1;
        }
    o.reports = state.reports;
    std::memcpy(o.vuRuns, state.vu.runs, sizeof o.vuRuns);
    o.vuDigest = state.vu.digest.value;
    o.importCalls = state.imports.calls;
    o.startsReported = state.imports.startsReported;
    o.importDigest = state.imports.digest.value;
    o.soundRequests = state.sound.requests;
    o.soundReplies = state.sound.replies.value;
    // Two PCM entries make one frame.
    o.soundFrames = state.sound.pcm.size() / 2;
    o.pcmDigest = pcmDigest(state.sound.pcm);

    // The conformance part, after the scenes as in the game: the translated code's cases, then every module's C
    // functions on theirs.
    {
        // The game's cases run after the scenes, so they start from the state the scenes left. The
        // reports they add come after the copy into o.reports, so those reports do not enter it.
        HostGameCaller game(state.reports);
        CaseTally c;
        std::string error;
        if (!runCases(game, eeCases(), eeFunctionName, c, error)) {
            std::fprintf(stderr, "demo_reference: %s\n", error.c_str());
            return 1;
        }
        o.eeCases = c.cases;
        o.eeDigest = c.digest;
    }
    HostCaller caller;
    caller.imports = &state.imports;
    caller.syscalls = &state.syscalls;
    // Each module's cases run through the same caller with only module switched; a failure names
    // the module and stops with 1.
    for (int i = 0; i < kIopModuleCount; ++i) {
        CaseTally c;
        std::string error;
        caller.module = i;
        if (!runCases(caller, iopCases(i), iopFunctionName, c, error)) {
            std::fprintf(stderr, "demo_reference: %s: %s\n", iopModuleSlot(i).name, error.c_str());
            return 1;
        }
        o.iopCases[i] = c.cases;
        o.iopDigests[i] = c.digest;
    }

    const std::string text = referenceHeader(o);
    // Without an argument only the header goes to standard output; the summary line is printed
    // only after a file is written.
    if (argc < 2) {
        std::cout << text;
        return 0;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << text;
    // The stream is checked after close, so a failed final flush also counts as a write failure.
    out.close();
    if (!out) {
        std::fprintf(stderr, "demo_reference: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: status %d, %zu reports, %u VU runs, %u import calls, %u sound requests, %llu sound frames\n",
                argv[1], o.status, o.reports.size(),
                o.vuRuns[0] + o.vuRuns[1] + o.vuRuns[2] + o.vuRuns[3] + o.vuRuns[4] + o.vuRuns[5], o.importCalls,
                o.soundRequests, static_cast<unsigned long long>(o.soundFrames));
    return 0;
}
