/*
 * Generates the lifted C++ source for VU1 and VU0 microcode from captured disc images. For each
 * segment it finds the reachable pairs, fails unless every one was captured (nonzero mask bytes),
 * translates the segment, and adds a registration row keyed by a hash of the segment's bytes. For
 * VU1 this is a hash of the whole byte range when the reachable pairs fill it, otherwise a hash of
 * the reachable runs plus an emitted runs table. The fixed flush functions and the registration
 * block come last, and the VU1 text can also be split into compilation units. Any exception
 * becomes a false return with its message.
 */
#include "vu1lift/lifted_sources.h"

#include <algorithm>
#include <exception>
#include <set>

#include "vu1lift/decode.h"
#include "vu1lift/lifted_header.h"
#include "vu1lift/reach.h"
#include "vu1lift/text.h"
#include "vu1lift/vu1_translator.h"
#include "vu1lift/vu_images.h"

namespace verdax::vu1lift {

namespace {

// Byte limit handed to partitionVu1Sources; a single segment longer than this still gets a unit to
// itself.
constexpr std::size_t kUnitLimit = 524288;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

// Each byte is XORed into the hash, then the hash is multiplied by the prime, wrapping modulo
// 2^64. Because the caller's hash is the starting value, hashing two runs one after the other
// gives the same result as hashing their bytes joined.
uint64_t fnv1a(uint64_t hash, const std::vector<uint8_t>& bytes, std::size_t from, std::size_t count) {
    for (std::size_t n = from; n < from + count; ++n) hash = (hash ^ bytes[n]) * kFnvPrime;
    return hash;
}

// A pair that reaches past the end of the mask counts as unmarked, so the check never reads out of
// range.
bool allMarked(const std::vector<uint8_t>& mask, uint32_t pc) {
    if (uint64_t(pc) + 8 > mask.size()) return false;
    return std::all_of(mask.begin() + pc, mask.begin() + pc + 8, [](uint8_t m) { return m != 0; });
}

// Returns the pcs in decimal, not hex, joined by ", ". Example: for reach {0x20, 0x28} with only
// 0x28 unmarked, it returns "40". An empty result means every reachable pair was captured.
std::string unmarkedPairs(const std::vector<uint8_t>& mask, const std::vector<uint32_t>& reach) {
    std::vector<std::string> pcs;
    for (uint32_t pc : reach)
        if (!allMarked(mask, pc)) pcs.push_back(std::to_string(pc));
    return join(pcs, ", ");
}

// A run of adjacent pairs: first is a byte pc, length is in bytes and always a multiple of 8.
struct PairRun {
    uint32_t first;
    uint32_t length;
};

// Relies on reach being ascending: a pc that starts exactly where the last run ends extends that
// run. Example: {0x10, 0x18, 0x30} gives {0x10, 16} and {0x30, 8}.
std::vector<PairRun> runsOf(const std::vector<uint32_t>& reach) {
    std::vector<PairRun> runs;
    for (uint32_t pc : reach) {
        if (!runs.empty() && runs.back().first + runs.back().length == pc)
            runs.back().length += 8;
        else
            runs.push_back({pc, 8});
    }
    return runs;
}

// Emits a static vl::Registration array named from `name`, followed by a vl::Registrar whose
// constructor receives the array and its element count.
std::string registrationBlock(const std::string& name, const std::vector<std::string>& lines) {
    return "static const vl::Registration s_" + name + "_registrations[] = {\n" + join(lines, "\n") + "\n};\n" +
        "static vl::Registrar s_" + name + "_registrar(s_" + name + "_registrations, sizeof(s_" + name +
        "_registrations) / sizeof(s_" + name + "_registrations[0]));\n";
}

}  // namespace

// Built once and returned by reference. Each function brackets accesses at two pairs 8 bytes apart
// and leaves pc 16 bytes past its start, matching the 16u length used in its registration row.
const std::string& flushFunctionsText() {
    static const std::string text =
        "\n"
        "void lift_flush_0220(vl::Run &c)\n"
        "{\n"
        "    vl::checkReset(c);\n"
        "    vl::LiftAccess::begin(c, 0x0220, c.st.vi);\n"
        "    vl::LiftAccess::end(c, 0x0220);\n"
        "    vl::LiftAccess::begin(c, 0x0228, c.st.vi);\n"
        "    vl::LiftAccess::end(c, 0x0228);\n"
        "    c.st.pc = 0x0230;\n"
        "}\n"
        "\n"
        "void lift_flush_0360(vl::Run &c)\n"
        "{\n"
        "    vl::checkReset(c);\n"
        "    vl::LiftAccess::begin(c, 0x0360, c.st.vi);\n"
        "    vl::LiftAccess::end(c, 0x0360);\n"
        "    vl::LiftAccess::begin(c, 0x0368, c.st.vi);\n"
        "    vl::LiftAccess::end(c, 0x0368);\n"
        "    c.st.pc = 0x0370;\n"
        "}\n";
    return text;
}

bool generateLiftedVu1(const std::filesystem::path& exePath, std::string& source, std::string& error,
                       const LiftLog& log, const StaticRegions& staticRegions,
                       std::map<std::string, std::string>* units) {
    try {
        // Forwards to the log only when one is set; a throw from the log ends generation through
        // the catch below.
        auto say = [&log](const std::string& line) {
            if (log) log(line);
        };
        const std::span<const Range> table = vu1Ranges();
        const DiscBins bins = loadBins(exePath, table.data(), table.size(), kVu1ImageSize, false);
        const VuReleaseConstants& constants = vuReleaseConstants();
        const std::string& header = liftedSourceHeader();

        std::vector<std::string> parts{header};
        // Observed rows are copied with length 0u; they sit ahead of the footprint rows in the
        // same array.
        std::vector<std::string> lines{"    // Preserved observed full-image registrations (metadata only):"};
        for (const ObservedRegistration& row : observedRegistrations())
            lines.push_back(F("    { 0x%016llxull, 0x%04x, ", static_cast<unsigned long long>(row.hash), row.pc) +
                            row.label + ", 0u },");
        // True, after logging the reason, when the segment's image was not captured.
        auto skipped = [&](const Vu1Segment& segment) {
            if (bins.images.count(segment.imageKey)) return false;
            say(std::string("Skipping ") + segment.label + ": no captured microcode for " + segment.imageKey);
            return true;
        };
        // This first pass only logs the skips, before any translation work starts.
        for (const Vu1Segment& segment : vu1Segments()) skipped(segment);
        // The flush text is fixed, yet generation still fails without its image.
        if (!bins.images.count(constants.flushImageKey))
            fail(std::string("missing microcode image ") + constants.flushImageKey + " (flush functions)");
        lines.push_back("");
        lines.push_back("    // Subroutine-level footprint registrations (matches across all dynamic images):");

        std::vector<std::pair<std::string, std::string>> segments;
        std::vector<std::string> extras;
        for (const Vu1Segment& segment : vu1Segments()) {
            if (skipped(segment)) continue;
            const std::string label = segment.label;
            const std::vector<uint8_t>& image = bins.images.at(segment.imageKey);
            const std::vector<uint8_t>& mask = bins.masks.at(segment.imageKey);
            const std::vector<uint32_t> reach = findReachable(image, segment.entry);
            // Reachable pairs can lie below the entry (a backward branch), so the hashed range
            // starts at the lowest of them.
            const uint32_t start = reach.empty() ? segment.entry : std::min(segment.entry, reach.front());
            // end is the byte just after the segment's last pair.
            const uint64_t end = uint64_t(segment.last) + 8;
            // A segment row that disagrees with its image would make the footprint leave the image.
            if (end > image.size() || start > end) fail("VU instruction range mismatch: " + label);
            const std::size_t length = std::size_t(end - start);
            // Hashes every byte from start to end, including any gaps that are not reachable.
            const uint64_t footprint = fnv1a(constants.footprintBasis, image, start, length);
            say(F("Translating %s (PC=0x%04x, len=%zuB)...", label.c_str(), segment.entry, length));
            const std::string unmarked = unmarkedPairs(mask, reach);
            if (!unmarked.empty()) fail("Unextracted reachable instructions in " + label + ": [" + unmarked + "]");
            const std::string text =
                translateSegment(image, segment.entry, label, staticRegions ? staticRegions(label) : true);
            segments.emplace_back(label, text);
            parts.push_back(text);

            const std::vector<PairRun> runs = runsOf(reach);
            std::size_t covered = 0;
            for (const PairRun& run : runs) covered += run.length;
            // When the runs total the range length, the simple row is used; the start column
            // appears only when it differs from the entry. Example: entry 0x100, last 0x118 gives
            // length 32, and four adjacent reachable pairs cover 32 bytes.
            if (covered == length) {
                lines.push_back(
                    F("    { 0x%016llxull, 0x%04x, ", static_cast<unsigned long long>(footprint), segment.entry) +
                    label + F(", %zuu", length) + (start != segment.entry ? F(", 0x%04xu", start) : "") + " },");
                continue;
            }
            std::vector<std::string> runTexts;
            // The run hashes chain from the same basis, so the result covers only the reachable
            // bytes, in ascending order.
            uint64_t runsHash = constants.footprintBasis;
            for (const PairRun& run : runs) {
                runTexts.push_back(F("0x%04xu, %uu", run.first, run.length));
                // Each run is bounds-checked before its bytes are hashed.
                if (uint64_t(run.first) + run.length > image.size()) fail("VU instruction range mismatch: " + label);
                runsHash = fnv1a(runsHash, image, run.first, run.length);
            }
            const std::string runsText =
                "static const uint32_t kRuns_" + label + "[] = { " + join(runTexts, ", ") + " };";
            // The runs table goes into the single-file source and into extras, so a partitioned
            // main file also defines the kRuns_ table that its row refers to.
            parts.push_back(runsText);
            extras.push_back(runsText);
            lines.push_back(
                F("    { 0x%016llxull, 0x%04x, ", static_cast<unsigned long long>(runsHash), segment.entry) + label +
                ", 0u, ~0u, false, kRuns_" + label + F(", %zuu },", runs.size()));
        }

        parts.push_back(flushFunctionsText());
        extras.push_back(flushFunctionsText());
        const std::string flushHash = F("%016llx", static_cast<unsigned long long>(constants.flushFootprint));
        // Both flush rows share one footprint value taken from the release constants.
        lines.push_back("    { 0x" + flushHash + "ull, 0x0220, lift_flush_0220, 16u },");
        lines.push_back("    { 0x" + flushHash + "ull, 0x0360, lift_flush_0360, 16u },");
        const std::string registrations = registrationBlock("battle", lines);
        parts.push_back(registrations);
        // source is assigned only after every part is built, so a failure before this point leaves
        // it unchanged.
        source = join(parts, "\n\n");
        // The partition receives the same header, function texts, extras and registrations as the
        // single source.
        if (units) *units = partitionVu1Sources(header, segments, extras, registrations, kUnitLimit);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

bool generateLiftedVu0(const std::filesystem::path& exePath, std::string& source, std::string& error,
                       const LiftLog& log, const StaticRegions& staticRegions) {
    // The scope is created before the try so that VU0 mode stays on through reachability and
    // translation; for example, reach.cc narrows the JR target mask in this mode.
    const Vu0ModeScope mode(true);
    try {
        const std::span<const Range> table = vu0Ranges();
        const DiscBins bins = loadBins(exePath, table.data(), table.size(), kVu0ImageSize, true);
        std::vector<std::string> parts{liftedSourceHeader()};
        std::vector<std::string> lines;
        // Rows are not skipped here: a missing image or mask makes .at() throw, which becomes a
        // false return.
        for (const Range& row : table) {
            const std::string label = row.label;
            const std::vector<uint8_t>& image = bins.images.at(row.imageKey);
            const std::vector<uint32_t> reach = findReachable(image, row.entry);
            const std::string unmarked = unmarkedPairs(bins.masks.at(row.imageKey), reach);
            if (!unmarked.empty()) fail("Unextracted reachable VU0 instructions in " + label + ": [" + unmarked + "]");
            // reach is ascending, so back() is the highest reachable pair; with an empty reach the
            // entry is compared instead.
            const uint32_t lastReached = reach.empty() ? row.entry : reach.back();
            if (lastReached != row.last)
                fail(F("%s: last reachable pair 0x%04x, VU0_RANGES says 0x%04x", label.c_str(), lastReached, row.last));
            if (log) log(F("Translating %s (VU0 pc=0x%04x, %zu pairs)...", label.c_str(), row.entry, reach.size()));
            parts.push_back(translateSegment(image, row.entry, label, staticRegions ? staticRegions(label) : true));
            // The image key text itself is written as the row's 64-bit literal, and the row ends
            // with true where the VU1 runs rows have false.
            lines.push_back("    { 0x" + std::string(row.imageKey) + "ull, " + F("0x%04x, ", row.entry) + label +
                            ", 0u, ~0u, true },");
        }
        parts.push_back(registrationBlock("vu0", lines));
        source = join(parts, "\n\n");
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

std::map<std::string, std::string> partitionVu1Sources(const std::string& header,
                                                       const std::vector<std::pair<std::string, std::string>>& segments,
                                                       const std::vector<std::string>& extras,
                                                       const std::string& registrations, std::size_t limit) {
    // A zero limit or no segments fails before any file is produced.
    if (limit == 0 || segments.empty()) fail("invalid VU1 partition input");
    std::map<std::string, std::string> files;
    std::string main = header;
    // The list starts with its format line and the main file, then gains each unit's name as that
    // unit is closed.
    std::string list = "verdax-vu1-sources-1\nverdax_vu1_lifted.cpp\n";
    std::size_t counter = 0;
    std::string unit;
    // Names units from _000 upward in closing order and puts the shared header at the top of each;
    // an empty unit makes no file.
    auto close = [&] {
        if (unit.empty()) return;
        const std::string name = F("verdax_vu1_unit_%03zu.cpp", counter++);
        files[name] = header + "\n\n" + unit;
        list += name + "\n";
        unit.clear();
    };
    std::set<std::string> seen;
    for (const auto& [label, text] : segments) {
        // A repeated label would declare and define the same function twice.
        if (!seen.insert(label).second) fail("duplicate VU1 segment");
        // The main file declares every segment function so its registration rows can name
        // functions defined in the units.
        main += "\nvoid " + label + "(vl::Run &c);\n";
        if (!unit.empty()) {
            // A segment joins the open unit if the unit, the two-byte separator and the text fit
            // within the limit; otherwise the unit is closed and the segment starts a new one.
            // Example: with limit 100 and a 60-byte unit, a 30-byte text fits (92), while a
            // 40-byte text (102) closes the unit.
            if (unit.size() + 2 + text.size() <= limit)
                unit += "\n\n";
            else
                close();
        }
        unit += text;
    }
    close();
    // Extras come before the registrations so the kRuns_ tables and flush functions are defined
    // before the array that names them.
    for (const std::string& extra : extras) main += "\n\n" + extra;
    main += "\n\n" + registrations;
    files["verdax_vu1_lifted.cpp"] = std::move(main);
    files["verdax_vu1_sources.txt"] = std::move(list);
    return files;
}

}  // namespace verdax::vu1lift
