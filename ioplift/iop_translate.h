#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace verdax::ioplift {

// The code of one loaded IOP module: the words as they sit in IOP RAM from `address` on.
struct ModuleText {
    std::string name;
    uint32_t address = 0;
    std::vector<uint32_t> words;
};

struct TranslationStats {
    uint32_t words = 0;        // every code word visited
    uint32_t native = 0;       // translated as a branch or a plain instruction
    uint32_t importStubs = 0;  // translated as an IRX import stub
};

// The generated source file of one module, written against "plx/iop/iop_native.h". Never fails: words that
// cannot run natively become exits to the runtime's interpreter.
std::string translateModule(const ModuleText& text, TranslationStats* stats = nullptr);

// The name with everything but ASCII letters and digits turned into '_' ("module" when empty).
std::string moduleIdentifier(const std::string& name);

}  // namespace verdax::ioplift
