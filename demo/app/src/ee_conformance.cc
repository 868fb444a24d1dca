// The translated game code's part of the conformance run in the game: the cases of ee_cases.h call the main
// executable's translated functions, with their buffers in guest RAM; the playthroughs load the scenes' overlays
// as the game's flow does.
#include <cstring>

#include "conformance.h"
#include "ee_cases.h"

namespace verdax::game {

namespace {

// Guest RAM the game leaves alone: above the overlay area, far below the stack.
constexpr uint32_t kScratch = 0x01000000u;

struct TranslatedCaller : GuestCaller {
    explicit TranslatedCaller(EeMachine& ee) : ee(ee) {}

    bool call(const GuestCase& c, std::vector<std::vector<uint8_t>>& buffers, uint32_t& result,
              std::string& error) override {
        std::vector<uint32_t> addresses;
        uint32_t at = kScratch;
        for (const auto& b : buffers) {
            std::memcpy(ee.ram.data() + at, b.data(), b.size());
            addresses.push_back(at);
            at += static_cast<uint32_t>((b.size() + 15) / 16 * 16);
        }
        uint32_t arguments[4] = {};
        for (size_t a = 0; a < c.arguments.size() && a < 4; ++a)
            arguments[a] = c.arguments[a].buffer ? addresses.at(c.arguments[a].value) + c.arguments[a].offset
                                                 : c.arguments[a].value;
        const bool play = c.function == kGamePlay || c.function == kGameFromState;
        bool ok;
        if (play) {
            const uint32_t init = ee.functionNamed("game_init"), main = ee.functionNamed("game_main");
            uint32_t ignored = 0;
            if (!init || !main) {
                error = "the main executable has no game_init or game_main";
                return false;
            }
            ok = ee.callFunction(init, arguments, ignored, error);
            if (ok && c.function == kGameFromState) std::memcpy(ee.ram.data() + arguments[0], &arguments[2], 4);
            ok = ok && ee.callFunction(main, arguments, result, error);
        } else {
            const uint32_t address = ee.functionNamed(eeFunctionName(c.function));
            if (!address) {
                error = "not a function of the main executable";
                return false;
            }
            ok = ee.callFunction(address, arguments, result, error);
        }
        if (!ok) return false;
        for (size_t b = 0; b < buffers.size(); ++b)
            std::memcpy(buffers[b].data(), ee.ram.data() + addresses[b], buffers[b].size());
        return true;
    }
    const std::vector<Report>* reports() const override { return &ee.reports; }

    EeMachine& ee;
};

}  // namespace

void eeConformance(EeMachine& ee, CaseTally& tally, ConformancePart& part) {
    part = ConformancePart{};
    TranslatedCaller caller(ee);
    std::string error;
    if (!runCases(caller, eeCases(), eeFunctionName, tally, error)) {
        part.first = error;
        ++part.differing;
        return;
    }
    part.functions = kEeFunctionCount;
    part.ran = tally.functions;
    part.cases = tally.cases;
}

}  // namespace verdax::game
