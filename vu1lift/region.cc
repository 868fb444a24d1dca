/*
 * Builds the C++ text for a static timing region: a guarded block that runs a sequence of lifted
 * pairs at the cycle offsets of a Simulation instead of tracking timing pair by pair. The guard
 * checks that external values are ready in time, that the region can stay quiet, and that there is
 * room for flag pushes. Inside, each pair sets cyc to its offset and gets a catchUp call only when
 * its generated lines touch shared state. quietRegion and needsCatchUp work by searching the
 * generated lines as text.
 */
#include "vu1lift/region.h"

#include <algorithm>
#include <cctype>

#include "vu1lift/decode.h"
#include "vu1lift/text.h"

namespace verdax::vu1lift {

namespace {

using Lines = std::vector<std::string>;

// Plain substring search across every line.
bool containsAny(const Lines& lines, std::initializer_list<const char*> texts) {
    for (const auto& line : lines)
        for (const char* text : texts)
            if (line.find(text) != std::string::npos) return true;
    return false;
}

// A region is quiet when its only runtime calls are the ones that never wait on other units.
bool quietRegion(const std::vector<RegionPair>& pairs) {
    static const std::string call = "LiftAccess::";
    for (const auto& pair : pairs)
        for (const auto& line : pair.lines)
            for (std::size_t at = line.find(call); at != std::string::npos; at = line.find(call, at + 1)) {
                std::size_t end = at + call.size();
                while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_'))
                    ++end;
                const std::string name = line.substr(at + call.size(), end - at - call.size());
                if (!in<std::string>(name, {"clipAt", "fcsetAt", "flagsPush", "flagsSync"})) return false;
            }
    return true;
}

// A quiet region needs catch-up for fewer texts than a region that calls other runtime functions.
bool needsCatchUp(const Lines& lines, bool quiet) {
    if (quiet)
        return containsAny(lines,
                           {"vl::sq", "vl::isw", "clipAt", "fcsetAt", "c.st.clip", "c.st.q", "c.st.p", "c.st.status"});
    return containsAny(lines,
                       {"c.st.q", "c.st.p", "c.st.clip", "c.st.mac", "c.st.status", "LiftAccess::", "vl::sq", "vl::isw",
                        "flagsPush", "flagsSync"});
}

}  // namespace

std::vector<std::string> staticRegionBlock(const std::vector<RegionPair>& pairs, const Simulation& s,
                                           const std::set<uint32_t>& readyKnownAtFirst) {
    const int32_t total = s.totalCycles;
    const bool quiet = quietRegion(pairs);

    // Flag room: the most pushes that fall into one window of four cycles.
    std::vector<int32_t> pushCycles;
    for (std::size_t k = 0; k < pairs.size(); ++k)
        if (containsAny(pairs[k].lines, {"flagsPush("})) pushCycles.push_back(s.issueCycles[k]);
    long room = 0;
    // For each push cycle t, counts the pushes in (t - 4, t]. Example: pushes at 0, 2, 3 and 7
    // give 3 at t = 3 and 1 at t = 7, so room is 3.
    for (int32_t t : pushCycles)
        room = std::max<long>(
            room, std::count_if(pushCycles.begin(), pushCycles.end(), [t](int32_t u) { return t - 4 < u && u <= t; }));

    std::vector<std::pair<int32_t, uint32_t>> reads;  // (offset, id)
    // Reads whose readiness is already known at the first pair are left out of the guard; the rest
    // are sorted by offset.
    for (const auto& [id, offset] : s.externalReads)
        if (!readyKnownAtFirst.count(id)) reads.emplace_back(offset, id);
    std::sort(reads.begin(), reads.end());
    Lines conditions;
    for (const auto& [offset, id] : reads) conditions.push_back(F("rdy[%d] <= t0 + %d", static_cast<int>(id), offset));
    if (quiet) conditions.push_back(F("vl::LiftAccess::quietUntil(c, t0 + %d)", total));
    if (room > 0) conditions.push_back(F("vl::LiftAccess::flagRoom(fq, %du)", static_cast<int>(room)));

    Lines out;
    out.push_back(F("    // static region %04x-%04x: %zu pairs, %d cycles", pairs.front().pc, pairs.back().pc,
                    pairs.size(), total) +
                  (quiet ? ", quiet" : ""));
    out.push_back("    { const uint64_t t0 = cyc;");
    // With no conditions the guard is the literal true.
    out.push_back("    if (" + (conditions.empty() ? std::string("true") : join(conditions, " && ")) + ") {");
    // synced starts at t0, and each catchUp brings it forward to the current cyc.
    out.push_back("    uint64_t synced = t0;");
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        const RegionPair& pair = pairs[k];
        out.push_back(F("    // %04x @+%d", pair.pc, s.issueCycles[k]));
        out.push_back(F("    cyc = t0 + %d;", s.issueCycles[k]));
        if (needsCatchUp(pair.lines, quiet)) out.push_back("    vl::LiftAccess::catchUp(c, synced, cyc);");
        // The old VI value is saved before the pair's lines run, then recorded afterwards; pairs
        // without a register clear bbValid.
        if (pair.oldViReg) out.push_back(F("    ov = vi[%u];", pair.oldViReg));
        out.insert(out.end(), pair.lines.begin(), pair.lines.end());
        out.push_back(pair.oldViReg ? F("    bbValid = true; bbReg = %u; bbVal = ov;", pair.oldViReg)
                                    : std::string("    bbValid = false;"));
    }
    out.push_back(F("    cyc = t0 + %d;", total));
    // Ready times for the region's results are published relative to t0.
    if (!s.readyTimes.empty()) {
        Lines terms;
        for (const auto& [id, offset] : s.readyTimes)
            terms.push_back(F("rdy[%d] = t0 + %d;", static_cast<int>(id), offset));
        out.push_back("    " + join(terms, " "));
    }
    // The horizon is only ever raised, never lowered.
    if (s.horizon) out.push_back(F("    if (t0 + %d > hz) hz = t0 + %d;", *s.horizon, *s.horizon));
    out.push_back("    vl::LiftAccess::catchUp(c, synced, cyc);");
    // The guarded path jumps to the label named after the first pc; when the guard fails, control
    // falls out of the block instead.
    out.push_back(F("    goto rend_%04x;", pairs.front().pc));
    out.push_back("    } }");
    return out;
}

}  // namespace verdax::vu1lift
