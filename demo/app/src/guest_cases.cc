/*
 * Runs a list of guest calls through a GuestCaller and folds each call's function, result, output
 * buffers and new reports into one digest, counting the cases and the distinct functions called.
 */
#include "guest_cases.h"

#include <set>

namespace verdax::game {

bool runCases(GuestCaller& caller, const std::vector<GuestCase>& cases, const char* (*name)(uint32_t),
              CaseTally& out, std::string& error) {
    out = CaseTally{};
    Digest digest;
    std::set<uint32_t> called;
    for (const GuestCase& c : cases) {
        // Each call works on a copy, so the case's buffers stay as given.
        std::vector<std::vector<uint8_t>> buffers = c.buffers;
        const size_t reportsBefore = caller.reports() ? caller.reports()->size() : 0;
        uint32_t result = 0;
        if (!caller.call(c, buffers, result, error)) {
            error = std::string(name(c.function)) + ": " + error;
            return false;
        }
        digest.add32(c.function);
        // Functions that return nothing hash 0, so whatever the caller leaves in result does not
        // count.
        digest.add32(c.returnsNothing ? 0 : result);
        for (const std::vector<uint8_t>& b : buffers) digest.add(b.data(), b.size());
        if (const std::vector<Report>* reports = caller.reports())
            for (size_t r = reportsBefore; r < reports->size(); ++r) {
                digest.add((*reports)[r].name.data(), (*reports)[r].name.size());
                digest.add32((*reports)[r].value);
            }
        called.insert(c.function);
        ++out.cases;
    }
    out.functions = static_cast<uint32_t>(called.size());
    out.digest = digest.value;
    return true;
}

}  // namespace verdax::game
