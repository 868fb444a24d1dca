/*
 * Builds the plain-text run report for the translated code per profile, the VU tasks, the IOP
 * module starts, the sound and the conformance runs. Each section prints what ran and compares the
 * game's Outcome with the host build's, which hostReference assembles from the host tables. Each
 * part that does not match appends its name to differing, so the caller gets both the text and the
 * list of failing parts.
 */
#include "game_report.h"

#include <cstdarg>
#include <cstdio>

#include "host_reference.h"

namespace verdax::game {

// Copies the host build's recorded results into an Outcome, so both runs are compared through the
// same type; the per-task and per-module arrays take kVuTaskCount and kIopModuleCount entries from
// the host tables.
Outcome hostReference() {
    Outcome o;
    o.status = host::kStatus;
    for (const NamedValue& r : host::kReports) o.reports.push_back({r.name, r.value});
    for (int t = 0; t < kVuTaskCount; ++t) o.vuRuns[t] = host::kVuRuns[t];
    o.vuDigest = host::kVuDigest;
    o.importCalls = host::kImportCalls;
    o.startsReported = host::kStartsReported;
    o.importDigest = host::kImportDigest;
    o.soundRequests = host::kSoundRequests;
    o.soundReplies = host::kSoundReplies;
    o.soundFrames = host::kSoundFrames;
    o.pcmDigest = host::kPcmDigest;
    o.eeCases = host::kEeCases;
    o.eeDigest = host::kEeDigest;
    for (int m = 0; m < kIopModuleCount; ++m) {
        o.iopCases[m] = host::kIopCases[m];
        o.iopDigests[m] = host::kIopDigests[m];
    }
    return o;
}

namespace {

// The printf attribute lets the compiler check each call's arguments against its pattern.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, pattern);
    // vsnprintf always terminates the text, so anything past 511 characters is cut off rather than
    // written past the buffer.
    std::vsnprintf(text, sizeof text, pattern, arguments);
    va_end(arguments);
    return text;
}

// Sixteen zero-padded hex digits, so 255 prints as 0x00000000000000ff.
std::string hex64(uint64_t value) { return format("0x%016llx", static_cast<unsigned long long>(value)); }

const char* verdict(bool holds) { return holds ? "holds" : "DIFFERS"; }

// The report-name prefixes of the scenes, indexed like EeMachine::profiles and kProfileNames: main
// holds game., ovl00 opening., ovl01 battle., ovl02 quellmark.
const char* const kProfileScenes[4] = {"game.", "opening.", "battle.", "quellmark."};

size_t countWithPrefix(const std::vector<Report>& reports, const std::string& prefix) {
    size_t n = 0;
    // compare(0, n, prefix) is zero only when the name starts with prefix; a name shorter than
    // prefix never matches, and an empty prefix matches every report.
    for (const Report& r : reports) n += r.name.compare(0, prefix.size(), prefix) == 0;
    return n;
}

// The first report that differs from the host build's, as a line, or empty.
std::string firstDifference(const std::vector<Report>& game, const std::vector<Report>& host) {
    // Walks to the end of the longer list, so a list that is a strict prefix of the other is still
    // caught; equal lists give the empty string.
    for (size_t i = 0; i < game.size() || i < host.size(); ++i) {
        if (i >= game.size()) return "  the game stopped before reporting " + host[i].name;
        if (i >= host.size()) return "  the game reported " + game[i].name + " after the host build's last report";
        // Names are compared before values: a different name at position i is reported as a
        // misalignment, numbered from one.
        if (game[i].name != host[i].name)
            return "  report " + std::to_string(i + 1) + " is " + game[i].name + ", in the host build " + host[i].name;
        if (game[i].value != host[i].value)
            return format("  %s = 0x%08x, in the host build 0x%08x", game[i].name.c_str(), game[i].value,
                          host[i].value);
    }
    return "";
}

// The conformance part: per kind, how many of the game's functions ran and whether each run gave what the
// oracle gives.
std::string conformanceSection(const ConformanceResults* c, const Outcome& host,
                               std::vector<std::string>& differing) {
    std::string out =
        "\nconformance: every lifted function, from chosen and random states, against an oracle that "
        "shares no code with the lifters (the share of the generated lines these runs reach is measured "
        "by bench/demo_coverage.sh, not by this run)\n";
    // Without results, conformance counts as not holding, so a conformance pass that never ran
    // cannot pass unnoticed.
    if (!c || !c->ran) {
        out += "  did not run\n";
        differing.push_back("conformance");
        return out;
    }
    auto part = [&](const char* kind, const ConformancePart& p, const char* oracle) {
        // A kind holds only if no run differed, every function ran, and there was at least one
        // function: zero of zero counts as differing.
        const bool holds = p.differing == 0 && p.ran == p.functions && p.functions > 0;
        const std::string waiting = p.waiting ? format(" (%u with a result still on its way)", p.waiting) : "";
        out += format("  %s: %u of %u functions ran, %u runs%s; %u differ from %s: %s\n", kind, p.ran, p.functions,
                      p.cases, waiting.c_str(), p.differing, oracle, verdict(holds));
        if (!p.first.empty()) out += "    first: " + p.first + "\n";
        if (!holds) differing.push_back(std::string("conformance (") + kind + ")");
    };
    part("translated game code", c->translated, "the host build");
    {
        // Beyond per-function agreement, the translated code's case count and digest must equal
        // the host build's eeCases and eeDigest exactly.
        const bool holds = c->translatedCases.cases == host.eeCases && c->translatedCases.digest == host.eeDigest;
        out += format("    %u calls and playthroughs (host build %u): checksum %s, host build %s: %s\n",
                      c->translatedCases.cases, host.eeCases, hex64(c->translatedCases.digest).c_str(),
                      hex64(host.eeDigest).c_str(), verdict(holds));
        if (!holds) differing.push_back("conformance (translated game code checksum)");
    }
    part("VU1 lifted functions", c->vu1, "the VU interpreter");
    part("VU0 lifted functions", c->vu0, "the VU interpreter");
    part("IOP module functions", c->iop, "the host build (per module below)");
    // Each IOP module's calls and checksum are compared on their own, but any number of differing
    // modules adds a single entry to differing after the loop.
    bool modulesHold = true;
    for (int m = 0; m < kIopModuleCount; ++m) {
        const CaseTally& mine = c->modules[m];
        const bool holds = mine.cases == host.iopCases[m] && mine.digest == host.iopDigests[m];
        modulesHold = modulesHold && holds;
        out += format("    %-8s %u functions, %3u calls (host build %3u): checksum %s, host build %s: %s\n",
                      iopModuleSlot(m).name, mine.functions, mine.cases, host.iopCases[m], hex64(mine.digest).c_str(),
                      hex64(host.iopDigests[m]).c_str(), verdict(holds));
    }
    if (!modulesHold) differing.push_back("conformance (IOP module checksums)");
    return out;
}

}  // namespace

std::string gameReport(const RunFacts& facts, const Outcome& game, const Outcome& host,
                       std::vector<std::string>& differing) {
    std::string out =
        "Verdmoor Ascent, demo game: what ran, and whether it computed what the same code computes "
        "when built for the host\n";
    out += "player data folder: " + facts.dataFolder.string() + "\n";
    out += "picture: " + facts.picture.string() + "\n";
    // soundFrames divided by 48000 gives seconds: 96000 frames print as 2.00 s.
    out += format("sound: %s (%.2f s of 48 kHz stereo)\n", facts.sound.string().c_str(),
                  static_cast<double>(game.soundFrames) / 48000.0);
    if (!facts.failure.empty()) out += "the run stopped early: " + facts.failure + "\n";

    // Translated code, per profile: the functions that ran and the reports of the scene the profile holds.
    out += "\ntranslated functions per profile\n";
    bool codeHolds = true;
    // One line per profile: its function coverage from the EE machine, when it ran, and the digest
    // of the reports under its scene prefix against the host's.
    for (int p = 0; p < 4; ++p) {
        const std::string prefix = kProfileScenes[p];
        // Digests cover names and values in order, so a reordered, missing or extra report under
        // this prefix changes the checksum.
        const uint64_t mine = reportsDigest(game.reports, prefix), theirs = reportsDigest(host.reports, prefix);
        const bool holds = mine == theirs;
        codeHolds = codeHolds && holds;
        if (facts.ee) {
            const ProfileTally& tally = facts.ee->profiles[p];
            // tally.entries holds one counter per function of the profile, so its size is the
            // profile's function count.
            out += format("  %-5s %3u of %3zu functions ran, %llu calls;", kProfileNames[p], tally.distinct(),
                          tally.entries.size(), static_cast<unsigned long long>(tally.calls));
        } else {
            out += format("  %-5s did not run;", kProfileNames[p]);
        }
        out +=
            format(" reports %s*: %zu values, checksum %s, host build %s: %s\n", prefix.c_str(),
                   countWithPrefix(game.reports, prefix), hex64(mine).c_str(), hex64(theirs).c_str(), verdict(holds));
        if (!holds) differing.push_back("translated code (" + std::string(kProfileNames[p]) + ")");
    }
    // The empty prefix takes every report, including any whose name fits none of the four scene
    // prefixes.
    const uint64_t all = reportsDigest(game.reports, ""), hostAll = reportsDigest(host.reports, "");
    const bool allHold = all == hostAll && game.status == host.status;
    out += format(
        "  all %zu reports and the game's status %d: checksum %s; host build: %zu reports, status %d, checksum %s: "
        "%s\n",
        game.reports.size(), game.status, hex64(all).c_str(), host.reports.size(), host.status, hex64(hostAll).c_str(),
        verdict(allHold));
    // A reports entry goes into differing only if every profile held, so a difference already
    // named per profile is not named twice; a status-only difference also lands here.
    if (!allHold) {
        out += firstDifference(game.reports, host.reports) + "\n";
        if (codeHolds) differing.push_back("translated code (reports)");
    }

    // VU: each task's lifted function, how often it ran, and the checksum of every run's results.
    out += "\nVU segments run\n";
    bool runsHold = true;
    // A task with no registered lifted function is still listed, with its key prefix and file, and
    // its run count is still compared.
    for (int t = 0; t < kVuTaskCount; ++t) {
        const VuTask& task = vuTask(t);
        out += format("  %s %-19s pc 0x%04x of image ", task.vu0 ? "VU0" : "VU1", task.name, task.pc);
        if (facts.vu && facts.vu->tasks[t].registration) {
            const LiftedTask& lifted = facts.vu->tasks[t];
            out += format("%016llx (%s), found by %s: ", static_cast<unsigned long long>(lifted.imageHash), task.file,
                          lifted.footprint ? "its code's footprint" : "the whole image's hash");
        } else {
            out += std::string(task.keyPrefix) + "... (" + task.file + "), no lifted function: ";
        }
        out += format("%u runs (host build %u)", game.vuRuns[t], host.vuRuns[t]);
        // Kicks are shown only for VU1 tasks and only when the lifted VU state exists.
        if (!task.vu0 && facts.vu) out += format(", %u kicks", facts.vu->tasks[t].kicks);
        out += "\n";
        runsHold = runsHold && game.vuRuns[t] == host.vuRuns[t];
    }
    // Every task's run count must match, and so must the digest over every run's results.
    const bool vuHolds = runsHold && game.vuDigest == host.vuDigest;
    out += format("  every run's results: checksum %s, host build %s: %s\n", hex64(game.vuDigest).c_str(),
                  hex64(host.vuDigest).c_str(), verdict(vuHolds));
    if (!vuHolds) differing.push_back("VU segments run");

    // IOP: the modules, whether their lifted code ran their starts, and what the starts reported through the imports.
    out += "\nIOP modules started\n";
    // Starts true only when the IOP machine exists and loaded exactly the expected number of
    // modules; any module whose start was interpreted then makes it false.
    bool allLifted = facts.iop && facts.iop->modules.size() == kIopModuleCount;
    if (facts.iop) {
        for (const IopLoadedModule& m : facts.iop->modules) {
            out += format("  %-8s at 0x%05x, %5u bytes: %s, its start answered %u\n", m.slot->name, m.base, m.size,
                          m.native ? "registered, its start ran as lifted code"
                                   : "NOT registered (the interpreter ran its start)",
                          m.startResult);
            allLifted = allLifted && m.native;
        }
        const IopCounters& c = facts.iop->counters;
        out += format("  %llu instructions in lifted code (%llu runs), %llu on the interpreter, %llu import calls\n",
                      static_cast<unsigned long long>(c.native), static_cast<unsigned long long>(c.nativeRuns),
                      static_cast<unsigned long long>(c.interpreted), static_cast<unsigned long long>(c.imports));
    }
    // The IOP holds only if every module's start ran as lifted code and the starts reported, the
    // import call count and the import digest all equal the host's.
    const bool iopHolds = allLifted && game.startsReported == host.startsReported &&
        game.importCalls == host.importCalls && game.importDigest == host.importDigest;
    out += format(
        "  %u starts reported (host build %u), %u import calls (host build %u): checksum %s, host build %s: "
        "%s\n",
        game.startsReported, host.startsReported, game.importCalls, host.importCalls, hex64(game.importDigest).c_str(),
        hex64(host.importDigest).c_str(), verdict(iopHolds));
    if (!iopHolds) differing.push_back("IOP modules started");

    // Sound: the sound module's replies and what the SPU2 rendered.
    out += "\nsound frames rendered\n";
    // The request count and the replies checksum feed the sound verdict but get no verdict of
    // their own on this line.
    const bool repliesHold = game.soundRequests == host.soundRequests && game.soundReplies == host.soundReplies;
    out += format(
        "  the sound module answered %u requests (host build %u): checksum of its replies %s, host build %s\n",
        game.soundRequests, host.soundRequests, hex64(game.soundReplies).c_str(), hex64(host.soundReplies).c_str());
    const bool soundHolds = repliesHold && game.soundFrames == host.soundFrames && game.pcmDigest == host.pcmDigest;
    out += format("  %llu frames (host build %llu): checksum %s, host build %s: %s\n",
                  static_cast<unsigned long long>(game.soundFrames), static_cast<unsigned long long>(host.soundFrames),
                  hex64(game.pcmDigest).c_str(), hex64(host.pcmDigest).c_str(), verdict(soundHolds));
    if (!soundHolds) differing.push_back("sound frames rendered");

    out += conformanceSection(facts.conformance, host, differing);

    // A run that stopped early is named first, ahead of any part whose numbers differ.
    if (!facts.failure.empty()) differing.insert(differing.begin(), "the run itself");
    out += "\n";
    if (differing.empty()) {
        out += "every check holds\n";
    } else {
        out += "these checks do not hold:";
        for (size_t i = 0; i < differing.size(); ++i) out += (i ? ", " : " ") + differing[i];
        out += "\n";
    }
    return out;
}

}  // namespace verdax::game
