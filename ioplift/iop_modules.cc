/*
 * Turns the fixed table of IRX modules into generated C++ sources. Each module file is read from a
 * directory and checked against the table's size and FNV-1a digest. Its ELF .text section is
 * located, the image is loaded and relocated into a throwaway IopMemory at the table's address,
 * and its code words are read back from that RAM. translateModule turns the words into one source
 * per module, and registrySource then emits a registry file listing every module's run function,
 * code address, size and digest. Rows are processed in table order, and the first failure stops
 * the run.
 */
#include "ioplift/iop_modules.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "plx/iop/iop_memory.h"
#include "plx/iop/module_loader.h"
#include "fileio/read_file.h"

namespace verdax::ioplift {

namespace {

constexpr IopModuleRow kModules[] = {
#include "release/iop_modules.inc"
};

// Little-endian readers for ELF32 fields; they do no bounds checks, so callers confirm the bytes
// lie in the file first.
uint32_t read16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t read32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// True when [offset, offset + size) lies in a file of fileSize bytes.
bool inFile(uint64_t offset, uint64_t size, size_t fileSize) { return offset <= fileSize && size <= fileSize - offset; }

// address is the section's sh_addr and size its sh_size in bytes; low is the lowest PT_LOAD
// p_vaddr, so address - low is the code's offset from the image's load base.
struct TextSection {
    uint32_t address = 0;
    uint32_t size = 0;
    uint32_t low = 0;
};

// The ".text" section and the image's low address (lowest vaddr of the loadable program headers).
bool locateText(const std::vector<uint8_t>& file, TextSection& text) {
    // 52 bytes is the ELF32 file header; the fields read next are e_phoff, e_shoff, e_phentsize,
    // e_phnum, e_shentsize, e_shnum and e_shstrndx.
    if (file.size() < 52) return false;
    const uint32_t phoff = read32(file, 28), shoff = read32(file, 32);
    const uint32_t phentsize = read16(file, 42), phnum = read16(file, 44);
    const uint32_t shentsize = read16(file, 46), shnum = read16(file, 48), shstrndx = read16(file, 50);
    // Each program header must be at least 32 bytes and the whole table must lie in the file, so
    // the p_type and p_vaddr reads at +0 and +8 stay in bounds.
    if (phnum == 0 || phentsize < 32 || !inFile(phoff, uint64_t{phnum} * phentsize, file.size())) return false;
    bool loadable = false;
    for (uint32_t i = 0; i < phnum; ++i) {
        const size_t at = phoff + size_t{i} * phentsize;
        // Type 1 is PT_LOAD; other segments do not count towards the low address.
        if (read32(file, at) != 1) continue;
        const uint32_t vaddr = read32(file, at + 8);
        text.low = loadable ? std::min(text.low, vaddr) : vaddr;
        loadable = true;
    }
    // Section headers need the 40-byte ELF32 size, so the sh_name, sh_addr, sh_offset and sh_size
    // reads at +0, +12, +16 and +20 stay inside each entry.
    if (!loadable || shstrndx >= shnum || shentsize < 40 || !inFile(shoff, uint64_t{shnum} * shentsize, file.size()))
        return false;
    const size_t names = shoff + size_t{shstrndx} * shentsize;
    const uint32_t namesOffset = read32(file, names + 16), namesSize = read32(file, names + 20);
    if (!inFile(namesOffset, namesSize, file.size())) return false;
    static const char kText[] = ".text";
    for (uint32_t i = 0; i < shnum; ++i) {
        const size_t at = shoff + size_t{i} * shentsize;
        const uint32_t name = read32(file, at);
        // sizeof kText is 6, counting the terminator, so the memcmp also requires the name to end
        // right after ".text", and ".text.startup" fails; the length check keeps those 6 bytes
        // inside the string table.
        if (name >= namesSize || namesSize - name < sizeof kText) continue;
        if (std::memcmp(file.data() + namesOffset + name, kText, sizeof kText) != 0) continue;
        text.address = read32(file, at + 12);
        text.size = read32(file, at + 20);
        // The first section named .text decides: an empty one, or one below the low address, fails
        // instead of trying another.
        return text.size != 0 && text.address >= text.low;
    }
    return false;
}

// Output longer than 255 characters is cut short by snprintf.
std::string format(const char* pattern, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

}  // namespace

std::span<const IopModuleRow> iopModuleTable() { return kModules; }

uint64_t fnv1a64(const void* bytes, size_t size) {
    uint64_t digest = 0xcbf29ce484222325ull;
    const auto* p = static_cast<const uint8_t*>(bytes);
    // 64-bit FNV-1a offset basis and prime: each byte is XORed in, then the digest is multiplied,
    // wrapping modulo 2^64.
    for (size_t i = 0; i < size; ++i) digest = (digest ^ p[i]) * 0x100000001b3ull;
    return digest;
}

bool generateIopModules(const std::filesystem::path& modulesDir, std::map<std::string, std::string>& outputs,
                        std::string& error, const std::function<void(const std::string&)>& log) {
    return generateIopModules(iopModuleTable(), modulesDir, outputs, error, log);
}

bool generateIopModules(std::span<const IopModuleRow> table, const std::filesystem::path& modulesDir,
                        std::map<std::string, std::string>& outputs, std::string& error,
                        const std::function<void(const std::string&)>& log) {
    std::vector<ModuleText> modules;
    for (const IopModuleRow& row : table) {
        const std::filesystem::path path = modulesDir / row.file;
        std::vector<uint8_t> file;
        if (!readWholeFile(path, file)) {
            error = "cannot read " + path.string();
            return false;
        }
        // Both size and digest must match the table, so any other copy of the file is refused
        // before it is parsed.
        if (file.size() != row.size || fnv1a64(file.data(), file.size()) != row.digest) {
            error = std::string(row.file) + " is not the PAL disc's module";
            return false;
        }
        TextSection text;
        if (!locateText(file, text)) {
            error = std::string(row.file) + ": no .text section";
            return false;
        }
        ModuleText module{row.module, 0, {}};
        {
            // One memory model per module, gone once the code is read back.
            auto memory = std::make_unique<plx::iop::detail::IopMemory>();
            const plx::iop::detail::LoadResult loaded =
                plx::iop::detail::IopModuleLoader::load(file, *memory, row.loadAddress);
            // The loader must report success, place the image exactly at the table's address and
            // have applied relocations; otherwise the code read back would not sit at
            // row.loadAddress.
            if (loaded.status != plx::iop::detail::LoadStatus::Loaded || loaded.base != row.loadAddress ||
                !loaded.relocated) {
                error = std::string(row.file) + " did not load at its address";
                return false;
            }
            // Moves the section address from link time to the load base: with .text at 0x100, low
            // 0 and base 0x30000, the code starts at 0x30100. size / 4 drops any trailing bytes
            // short of a word.
            module.address = text.address + loaded.base - text.low;
            module.words.resize(text.size / 4);
            if (!memory->readRam(module.address, module.words.data(), static_cast<uint32_t>(module.words.size() * 4))) {
                error = std::string(row.file) + ": cannot read the loaded code";
                return false;
            }
        }
        TranslationStats stats;
        // When a later module fails, the files of earlier modules remain in outputs; the registry
        // is written only after every row has succeeded.
        outputs["iop_" + moduleIdentifier(module.name) + ".cpp"] = translateModule(module, &stats);
        if (log)
            log(format("%-8s code 0x%05x-0x%05x  %u words, %u native, %u import stubs", module.name.c_str(),
                       module.address, module.address + static_cast<uint32_t>(module.words.size() * 4), stats.words,
                       stats.native, stats.importStubs));
        modules.push_back(std::move(module));
    }
    outputs["iop_registry.cpp"] = registrySource(modules);
    return true;
}

// The registry text declares each module's iopn_run_ function and builds a kModules array of
// {name, code address, byte size, digest, run function} in the given order. A registrar object is
// built from that array inside an anonymous namespace.
std::string registrySource(const std::vector<ModuleText>& modules) {
    std::string text =
        "// Generated by verdax_ioplift (issue 009 v4.5): the translated IOP modules. Game-derived, never "
        "commit.\n";
    text += "#include \"plx/iop/iop_native.h\"\n\n#include <cstddef>\n\n";
    for (const ModuleText& module : modules)
        text += "uint32_t iopn_run_" + moduleIdentifier(module.name) + "(plx::iop::IopNativeFrame &);\n";
    text += "\nnamespace\n{\nconst plx::iop::IopNativeModule kModules[] = {\n";
    for (const ModuleText& module : modules) {
        const uint32_t bytes = static_cast<uint32_t>(module.words.size() * 4);
        // The words' bytes in memory order: little-endian, as IOP RAM holds them.
        std::vector<uint8_t> memory(bytes);
        for (size_t i = 0; i < module.words.size(); ++i)
            for (int b = 0; b < 4; ++b) memory[i * 4 + b] = static_cast<uint8_t>(module.words[i] >> (8 * b));
        text += "    {\"" + module.name + "\", " + format("0x%08Xu", module.address) + ", " + format("0x%08Xu", bytes) +
            ", " + format("0x%016llXull", static_cast<unsigned long long>(fnv1a64(memory.data(), memory.size()))) +
            ", &iopn_run_" + moduleIdentifier(module.name) + "},\n";
    }
    text += "};\nconst plx::iop::IopNativeRegistrar kRegistrar(kModules, sizeof(kModules) / sizeof(kModules[0]));\n}\n";
    return text;
}

}  // namespace verdax::ioplift
