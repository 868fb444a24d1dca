/*
 * Turns an `Outcome` into the text of host_reference.h: a fixed header, then one constant per
 * field in field order, counts in decimal and digests as 16 uppercase hex digits with a `ull`
 * suffix.
 */
#include "outcome.h"

#include <cinttypes>
#include <cstdio>

namespace verdax::game {

namespace {

// The pattern must hold exactly one `%llu` or `%llX` conversion, since the value is always passed
// as `unsigned long long`. Text beyond 63 characters is cut off by `snprintf`; for example,
// ("0x%08llXu", 0x1A) gives "0x0000001Au".
std::string format(const char* pattern, uint64_t value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

std::string referenceHeader(const Outcome& o) {
    std::string out =
        "#pragma once\n\n"
        "// Written by demo_reference: what the demo game's code gives when built for the host, with the host's own\n"
        "// code for the VU programs, the IOP modules and the sound module. The game compares its run with it.\n"
        "// Regenerate after changing demo/game, demo/vu, demo/iop_modules or the runtime's services:\n"
        "//   build/demo_reference demo/app/src/host_reference.h\n\n"
        "#include \"outcome.h\"\n\n"
        "// clang-format off\n"
        "namespace verdax::game::host {\n\n";
    // `std::to_string` keeps the sign of a negative status, such as the default -1.
    out += "constexpr int32_t kStatus = " + std::to_string(o.status) + ";\n";
    out += "constexpr NamedValue kReports[] = {\n";
    // Each report becomes one `{name, value}` initializer, with the value padded to eight hex
    // digits.
    for (const Report& r : o.reports) out += "    {\"" + r.name + "\", " + format("0x%08llXu", r.value) + "},\n";
    out += "};\nconstexpr uint32_t kVuRuns[kVuTaskCount] = {";
    // ", " goes before every element but the first, giving "{1, 2, 3}".
    for (int t = 0; t < kVuTaskCount; ++t) out += (t ? ", " : "") + format("%llu", o.vuRuns[t]);
    out += "};\n";
    out += format("constexpr uint64_t kVuDigest = 0x%016llXull;\n", o.vuDigest);
    out += format("constexpr uint32_t kImportCalls = %llu;\n", o.importCalls);
    out += format("constexpr uint32_t kStartsReported = %llu;\n", o.startsReported);
    out += format("constexpr uint64_t kImportDigest = 0x%016llXull;\n", o.importDigest);
    out += format("constexpr uint32_t kSoundRequests = %llu;\n", o.soundRequests);
    out += format("constexpr uint64_t kSoundReplies = 0x%016llXull;\n", o.soundReplies);
    out += format("constexpr uint64_t kSoundFrames = %llu;\n", o.soundFrames);
    out += format("constexpr uint64_t kPcmDigest = 0x%016llXull;\n", o.pcmDigest);
    out += format("constexpr uint32_t kEeCases = %llu;\n", o.eeCases);
    out += format("constexpr uint64_t kEeDigest = 0x%016llXull;\n", o.eeDigest);
    out += "constexpr uint32_t kIopCases[kIopModuleCount] = {";
    for (int m = 0; m < kIopModuleCount; ++m) out += (m ? ", " : "") + format("%llu", o.iopCases[m]);
    out += "};\nconstexpr uint64_t kIopDigests[kIopModuleCount] = {\n";
    // Digests go one per line, in module order, matching `kIopCases` above.
    for (int m = 0; m < kIopModuleCount; ++m) out += format("    0x%016llXull,\n", o.iopDigests[m]);
    out += "};\n";
    out += "\n}  // namespace verdax::game::host\n";
    return out;
}

}  // namespace verdax::game
