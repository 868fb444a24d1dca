// The demo disc's IOP modules, generated as the lift step generates them and compiled in: their registry
// describes the code as loaded, and their own functions compute in the translation what Unicorn computes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ioplift/iop_modules.h"
#include "plx/iop/iop_memory.h"
#include "plx/iop/module_loader.h"
#include "guests/iop/guest_machines.h"
#include "tests/ioplift/mips_text.h"

namespace verdax::ioplift::test {
namespace {

namespace fs = std::filesystem;

// Root of the demo module sources: each table row's module file is read from its MODULES folder,
// and the symbol list from NAME.sym beside that folder.
const fs::path kModuleSources = fs::path(VERDAX_SOURCE_DIR) / "demo" / "iop_modules";

// Guest addresses shared by every call: the scratch buffer spans kBuffer to kBuffer + 0x4000, and
// the stack region spans kStackTop - kStackSize to kStackTop, which is 0x1EF000 to 0x1F0000.
constexpr uint32_t kBuffer = 0x100000, kBufferSize = 0x4000;
constexpr uint32_t kStackTop = 0x1F0000, kStackSize = 0x1000;
constexpr uint32_t kReturn = 0xF000;  // the caller: a call ends when the function returns here

// One table row as the loader placed it: its registry entry, its text words, the rest of its image
// and its symbol offsets, which are relative to the text start because callProgram adds
// native->address to them.
struct DemoModule {
    std::string name;
    const plx::iop::IopNativeModule* native = nullptr;
    std::vector<uint32_t> text;
    GuestRegion rest;  // the image after the text: read-only data and zeroed data
    std::map<std::string, uint32_t> symbols;
};

// Searches every native table in order and returns the first entry with this name, or nullptr when
// no table lists it; loadModule treats nullptr as a failure.
const plx::iop::IopNativeModule* registered(const std::string& name) {
    for (const plx::iop::IopNativeTable& table : plx::iop::iopNativeTables())
        for (size_t i = 0; i < table.count; ++i)
            if (name == table.modules[i].name) return &table.modules[i];
    return nullptr;
}

// Parses NAME=HEX lines, for example "module_start=1C0" as 0x1C0. Lines without '=' are skipped, a
// repeated name keeps its last value, and a missing file yields an empty map. A value with no hex
// digits makes std::stoul throw.
std::map<std::string, uint32_t> symbols(const fs::path& path) {
    std::map<std::string, uint32_t> result;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            result[line.substr(0, equals)] = std::stoul(line.substr(equals + 1), nullptr, 16);
    }
    return result;
}

// Loads the module file at the row's address into a fresh IOP memory, then copies out the text at
// the registry's address and size, and the bytes from the text end to loaded.base + loaded.size.
// It returns false with error set when the registry lacks the module, the symbols are empty, the
// loader does not report Loaded, or a read fails. The name is set first, so a failed module still
// carries it.
bool loadModule(const IopModuleRow& row, DemoModule& module, std::string& error) {
    module.name = row.module;
    module.native = registered(row.module);
    module.symbols = symbols(kModuleSources / (std::string(row.module) + ".sym"));
    std::ifstream in(kModuleSources / "MODULES" / row.file, std::ios::binary);
    // The whole file as bytes; a file that cannot be opened gives an empty vector, which is still
    // passed to the loader.
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto memory = std::make_unique<plx::iop::detail::IopMemory>();
    const auto loaded = plx::iop::detail::IopModuleLoader::load(file, *memory, row.loadAddress);
    if (!module.native || module.symbols.empty() || loaded.status != plx::iop::detail::LoadStatus::Loaded) {
        error = std::string(row.module) + ": not registered, no symbols or not loaded";
        return false;
    }
    // native->size is in bytes, four per word.
    module.text.resize(module.native->size / 4);
    const uint32_t textEnd = module.native->address + module.native->size;
    module.rest.begin = textEnd;
    // The text is expected to begin the image, so rest is the image minus its text: an image of
    // 0x3000 bytes whose text takes 0x2000 leaves 0x1000 rest bytes.
    module.rest.bytes.resize(loaded.base + loaded.size - textEnd);
    if (!memory->readRam(module.native->address, module.text.data(), module.native->size) ||
        !memory->readRam(textEnd, module.rest.bytes.data(), static_cast<uint32_t>(module.rest.bytes.size()))) {
        error = std::string(row.module) + ": cannot read the loaded image";
        return false;
    }
    return true;
}

// Loads each table row once, on first use, and every test shares the result. A failing row records
// a test failure but is still pushed, so index i stays aligned with iopModuleTable()[i], and the
// tests' ASSERT_NE on native stops at it.
const std::vector<DemoModule>& demoModules() {
    static const std::vector<DemoModule> modules = [] {
        std::vector<DemoModule> loaded;
        for (const IopModuleRow& row : iopModuleTable()) {
            DemoModule module;
            std::string error;
            if (!loadModule(row, module, error)) ADD_FAILURE() << error;
            loaded.push_back(std::move(module));
        }
        return loaded;
    }();
    return modules;
}

TEST(DemoModules, TheRegistryDescribesTheLoadedText) {
    // Ten modules are expected, all in one registry table whose order matches the module table.
    const auto table = iopModuleTable();
    ASSERT_EQ(table.size(), 10u);
    ASSERT_EQ(plx::iop::iopNativeTables().size(), 1u);
    const plx::iop::IopNativeTable& registry = plx::iop::iopNativeTables()[0];
    ASSERT_EQ(registry.count, table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        const DemoModule& module = demoModules()[i];
        SCOPED_TRACE(module.name);
        ASSERT_NE(module.native, nullptr);
        EXPECT_EQ(&registry.modules[i], module.native) << "registry order";
        EXPECT_EQ(module.native->address, table[i].loadAddress);  // .text starts the image
        // The registry digest must equal fnv1a64 over the text read back from the loaded memory,
        // four bytes per word, so the compiled translation matches these exact words.
        EXPECT_EQ(module.native->digest, fnv1a64(module.text.data(), module.text.size() * 4));
    }
}

// A function named by its symbol, and its arguments in the order they fill r4 upward.
struct Call {
    const char* function;
    std::vector<uint32_t> arguments;
};

// Builds one call of a module function. The text is the code, the entry is the symbol's address,
// and ra is kReturn, where the run ends. The data regions are the rest of the image, a buffer
// filled from the seed, and a zeroed stack. The same seed yields the same buffer, so Unicorn and
// the native runs see identical input.
GuestProgram callProgram(const DemoModule& module, const Call& call, uint32_t seed) {
    GuestProgram program;
    program.base = module.native->address;
    program.words = module.text;
    program.entry = module.native->address + module.symbols.at(call.function);
    program.end = kReturn;
    // Up to four arguments land in r4..r7; scale_values's four go to r4, r5, r6 and r7.
    for (size_t i = 0; i < call.arguments.size(); ++i) program.registers[4 + i] = call.arguments[i];
    // sp sits 16 bytes below the stack top, which leaves the o32 save area for the four argument
    // registers inside the stack region.
    program.registers[29] = kStackTop - 16;
    program.registers[31] = kReturn;
    program.data.push_back(module.rest);
    GuestRegion buffer{kBuffer, std::vector<uint8_t>(kBufferSize)};
    uint32_t state = seed;
    // Each byte is bits 16..23 of the next linear congruential state. For seed 1 the state becomes
    // 1103527590, and shifting right by 16 gives 0x41C6, so the first byte is 0xC6.
    for (uint8_t& byte : buffer.bytes) byte = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 16);
    // Two NUL-terminated strings for the string functions.
    const char first[] = "memory card slot 1", second[] = "memory card slot 2";
    // The strings overwrite the random bytes at buffer offsets 0x3000 and 0x3100. string_hash and
    // compare_strings reach them through kBuffer + 0x3000 and kBuffer + 0x3100, and the two
    // strings differ only in their last character.
    std::memcpy(buffer.bytes.data() + 0x3000, first, sizeof first);
    std::memcpy(buffer.bytes.data() + 0x3100, second, sizeof second);
    program.data.push_back(std::move(buffer));
    // The zeroed stack region ends at kStackTop, above the sp set earlier.
    program.data.push_back({kStackTop - kStackSize, std::vector<uint8_t>(kStackSize)});
    return program;
}

// Runs each call three ways from one program: in Unicorn, natively in one go, and natively in
// slices. The seed grows with every call, so each call gets different buffer bytes.
TEST(DemoModules, FunctionsComputeWhatUnicornComputes) {
    const Call calls[] = {
        {"checksum_bytes", {kBuffer, 300}},
        {"sort_words", {kBuffer, 64}},
        {"pack_records", {kBuffer + 0x2000, kBuffer + 1, 20}},
        {"scale_values", {kBuffer, 32, 0x12345, 77}},
        {"scale_values", {kBuffer, 32, static_cast<uint32_t>(-5), 0}},
        {"mix_halves", {kBuffer, kBuffer + 0x400, 40, 5}},
        {"string_hash", {kBuffer + 0x3000}},
        {"compare_strings", {kBuffer + 0x3000, kBuffer + 0x3100}},
        {"count_bits", {0xF0F0AAAA}},
    };
    // Slice lengths for the sliced native run.
    const std::vector<uint32_t> slices = {3, 1, 4, 1, 5, 9, 2, 6};
    uint32_t seed = 1;
    for (const DemoModule& module : demoModules()) {
        ASSERT_NE(module.native, nullptr);
        for (const Call& call : calls) {
            SCOPED_TRACE(module.name + " " + call.function);
            const GuestProgram program = callProgram(module, call, seed++);
            GuestState emulated, native, sliced;
            std::string error;
            ASSERT_TRUE(runUnicorn(program, emulated, error)) << error;
            ASSERT_TRUE(runNative(program, module.native->run, native, error)) << error;
            ASSERT_TRUE(runNative(program, module.native->run, sliced, error, slices)) << error;
            // Unicorn must reach kReturn without a trap, and it must run more than four
            // instructions, so the function did more than return at once.
            EXPECT_FALSE(emulated.trapped);
            EXPECT_GT(emulated.executed, 4u);
            // An empty string from compareStates means the two states agree.
            const std::string differences = compareStates(emulated, native);
            EXPECT_EQ(differences, "") << listing(program.base, program.words) << "\n"
                                       << sideBySide(emulated, "unicorn", native, "native");
            EXPECT_EQ(compareStates(native, sliced), "") << sideBySide(native, "one run", sliced, "slices");
        }
    }
}

// Coprocessor 0 and import stubs are the runtime's: the translation stops before the one and calls out for the
// other.
TEST(DemoModules, CoprocessorCodeAndImportsLeaveTheTranslation) {
    for (const DemoModule& module : demoModules()) {
        SCOPED_TRACE(module.name);
        ASSERT_NE(module.native, nullptr);
        // module_start must trap at the enter_critical symbol's address, the point where the
        // translation stops before the coprocessor 0 code.
        GuestProgram start = callProgram(module, {"module_start", {0}}, 7);
        GuestState state;
        std::string error;
        ASSERT_TRUE(runNative(start, module.native->run, state, error)) << error;
        EXPECT_TRUE(state.trapped);
        EXPECT_EQ(state.pc, module.native->address + module.symbols.at("enter_critical"));

        // No import handler is set, so the stub must trap at its own entry and leave pc at
        // import.entry.
        GuestProgram import = callProgram(module, {"import_call1", {1, 2}}, 7);
        ASSERT_TRUE(runNative(import, module.native->run, state, error)) << error;
        EXPECT_TRUE(state.trapped) << "without an import handler the stub is left to the interpreter";
        EXPECT_EQ(state.pc, import.entry);
    }
}

}  // namespace
}  // namespace verdax::ioplift::test
