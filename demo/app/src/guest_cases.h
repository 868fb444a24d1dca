#pragma once

// Calls of guest functions on chosen inputs, shared by the game's conformance part and the host reference: the
// game calls the generated code, the host reference the host build of the same C source, and both digest what
// came back alike (iop_cases.h, ee_cases.h list the calls).

#include <cstdint>
#include <string>
#include <vector>

#include "game_services.h"

namespace verdax::game {

// One argument: a word, or the address of buffer `value` of the call plus `offset`.
struct GuestArgument {
    bool buffer = false;
    uint32_t value = 0;
    uint32_t offset = 0;
};

struct GuestCase {
    uint32_t function;  // an IopFunction or an EeFunction
    std::vector<GuestArgument> arguments;  // at most four
    std::vector<std::vector<uint8_t>> buffers;
    bool returnsNothing = false;  // a void function: its result register is not compared
};

inline GuestArgument word(uint32_t value) { return {false, value}; }
inline GuestArgument buffer(uint32_t index, uint32_t offset = 0) { return {true, index, offset}; }

// Calls the case's function with the buffers in place; they come back as the function left them. Reports the
// called code made go to `reports`, where the caller keeps them.
struct GuestCaller {
    virtual ~GuestCaller() = default;
    virtual bool call(const GuestCase& c, std::vector<std::vector<uint8_t>>& buffers, uint32_t& result,
                      std::string& error) = 0;
    virtual const std::vector<Report>* reports() const { return nullptr; }
};

struct CaseTally {
    uint32_t functions = 0;  // distinct functions called
    uint32_t cases = 0;
    uint64_t digest = 0;  // every case's function, result, buffers afterwards and reports
};

// Runs the cases in order; false with error set (naming the function by `name`) when a call failed.
bool runCases(GuestCaller& caller, const std::vector<GuestCase>& cases, const char* (*name)(uint32_t),
              CaseTally& out, std::string& error);

}  // namespace verdax::game
