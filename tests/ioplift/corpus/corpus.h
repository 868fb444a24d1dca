#pragma once

#include <cstddef>
#include <cstdint>

#include "plx/iop/iop_native.h"

// The random MIPS I programs that generate_corpus writes at build time, each with its translation compiled in.
namespace verdax::ioplift::corpus {

struct CorpusProgram {
    const char* name;
    uint32_t base;
    const uint32_t* words;
    uint32_t count;
    uint32_t (*run)(plx::iop::IopNativeFrame& frame);
    const uint32_t* registers;  // gpr 0 to 31, then hi and lo, on entry
};

struct CorpusPart {
    const CorpusProgram* programs;
    size_t count;
};

extern const CorpusPart kCorpusParts[];
extern const size_t kCorpusPartCount;

// The translations of fixed_programs.h, by name.
struct CompiledFixed {
    const char* name;
    uint32_t (*run)(plx::iop::IopNativeFrame& frame);
};
extern const CompiledFixed kCompiledFixed[];
extern const size_t kCompiledFixedCount;

// Where the programs' data lives: every pointer register points into it, with room for the offsets used.
constexpr uint32_t kDataBegin = 0x100000u;
constexpr uint32_t kDataSize = 0x10000u;

}  // namespace verdax::ioplift::corpus
