// The demo game: runs what the setup program generated from the player's disc. The IOP modules start first, as
// on the console; then the translated main executable runs from its entry through the three scenes, whose VU1
// batches run the lifted VU programs and whose sound requests go to the lifted sound module, which drives the
// SPU2. Afterwards it writes a picture of a frame and the sound, runs its conformance part (every function of the
// generated code against an oracle, conformance.h) and writes a report into "demo-output" of the player data
// folder (its working folder, or the folder given as its one argument); it exits 0 when every check holds.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "conformance.h"
#include "ee_machine.h"
#include "frame_picture.h"
#include "game_files.h"
#include "game_report.h"
#include "iop_machine.h"
#include "vu_lifted.h"
#include "wav_file.h"

namespace {

namespace fs = std::filesystem;
using namespace verdax::game;

// Sound requests go to the handler the sound module registered when it started.
struct LiftedSound : SoundExecutor {
    explicit LiftedSound(IopMachine& iop) : iop(iop) {}

    bool request(const uint8_t* block, uint32_t size, uint32_t& reply, std::string& error) override {
        if (!iop.imports.handlerRegistered) {
            error = "no IOP module registered a sound request handler";
            return false;
        }
        if (!buffer) buffer = iop.memory.allocate(SoundService::kMaxRequest, 16, std::nullopt);
        if (!buffer || !iop.memory.writeRam(buffer, block, size)) {
            error = "no IOP memory for a sound request";
            return false;
        }
        const uint32_t arguments[4] = {buffer, size, 0, 0};
        return iop.call(iop.imports.handler, arguments, gp, reply, error);
    }

    IopMachine& iop;
    uint32_t buffer = 0;
    uint32_t gp = 0;
};

bool startModules(IopMachine& iop, const fs::path& disc, std::string& error) {
    for (int i = 0; i < kIopModuleCount; ++i) {
        std::vector<uint8_t> file;
        if (!readFile(disc / "MODULES" / iopModuleSlot(i).file, file, error) || !iop.load(i, file, error)) return false;
        IopLoadedModule& module = iop.modules.back();
        const uint32_t arguments[4] = {0, 0, 0, 0};
        const IopCounters before = iop.counters;
        if (!iop.call(module.entry, arguments, module.gp, module.startResult, error) ||
            !noAccessHandedOver(before, iop.counters, error)) {
            error = std::string(module.slot->name) + ": " + error;
            return false;
        }
    }
    return true;
}

// Through a temporary file, so whoever waits for the report never reads half of it.
bool writeText(const fs::path& path, const std::string& text) {
    const fs::path temporary = path.string() + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    std::error_code ec;
    if (out) fs::rename(temporary, path, ec);
    return out && !ec;
}

}  // namespace

int main(int argc, char** argv) {
    std::error_code ec;
    if (argc > 2) {
        std::fprintf(stderr, "usage: verdax [PLAYER_DATA_FOLDER]\n");
        return 2;
    }
    const fs::path data = fs::absolute(argc == 2 ? fs::path(argv[1]) : fs::current_path(ec), ec);
    const fs::path disc = data / discFolder();
    const fs::path output = data / "demo-output";
    fs::create_directories(output, ec);
    if (ec) {
        std::fprintf(stderr, "verdax: cannot create %s: %s\n", output.string().c_str(), ec.message().c_str());
        return 1;
    }

    static IopImports imports;
    static IopMachine iop(imports);
    static LiftedSound soundModule(iop);
    static LiftedVu vuPrograms(disc);
    static SoundService sound(iop.memory, soundModule);
    static VuService vu(vuPrograms);
    static EeMachine ee(disc, vu, sound);
    vu.frameDone = [] { sound.videoFrame(); };

    RunFacts facts;
    facts.dataFolder = data;
    facts.picture = output / "frame.png";
    facts.sound = output / "sound.wav";
    facts.ee = &ee;
    facts.vu = &vuPrograms;
    facts.iop = &iop;

    Outcome game;
    std::string error;
    if (!startModules(iop, disc, error)) {
        facts.failure = "IOP: " + error;
    } else if (!vuPrograms.resolve(error)) {
        facts.failure = "VU: " + error;
    } else if (!ee.load(error) || !ee.run(game.status, error)) {
        facts.failure = "EE: " + error;
    }
    sound.finish();
    for (const std::string* failure : {&vu.error, &sound.error, &imports.unknown})
        if (facts.failure.empty() && !failure->empty()) facts.failure = *failure;

    game.reports = ee.reports;
    std::memcpy(game.vuRuns, vu.runs, sizeof game.vuRuns);
    game.vuDigest = vu.digest.value;
    game.importCalls = imports.calls;
    game.startsReported = imports.startsReported;
    game.importDigest = imports.digest.value;
    game.soundRequests = sound.requests;
    game.soundReplies = sound.replies.value;
    game.soundFrames = sound.pcm.size() / 2;
    game.pcmDigest = pcmDigest(sound.pcm);

    if (!writeFramePng(vu.frame, facts.picture, error) || !writeWav(sound.pcm, facts.sound, error))
        if (facts.failure.empty()) facts.failure = error;

    // The conformance part, after the scenes and what they drew and played: every function of the generated code
    // against its oracle. The translated code's playthroughs come first, as in the host reference, since they
    // leave the sound module in the state its own cases start from.
    static ConformanceResults conformance;
    facts.conformance = &conformance;
    if (facts.failure.empty()) {
        eeConformance(ee, conformance.translatedCases, conformance.translated);
        vuConformance(disc, false, conformance.vu1);
        vuConformance(disc, true, conformance.vu0);
        iopConformance(iop, disc, conformance.modules, conformance.iop);
        conformance.ran = true;
    }

    std::vector<std::string> differing;
    const std::string report = gameReport(facts, game, hostReference(), differing);
    std::fputs(report.c_str(), stdout);
    if (!writeText(output / "report.txt", report)) {
        std::fprintf(stderr, "verdax: cannot write %s\n", (output / "report.txt").string().c_str());
        return 1;
    }
    return differing.empty() ? 0 : 1;
}
