// The IOP part of the conformance run in the game: each module's functions, found by name in the symbol table its
// IRX file keeps, are called on the loaded module, so their lifted code runs; the buffers sit in IOP memory.
#include <cstring>
#include <map>

#include "conformance.h"
#include "game_files.h"

namespace verdax::game {

namespace {

// Copies the bytes in the host's byte order. An offset whose four bytes reach past the end gives 0
// instead of reading outside the vector, so a truncated file yields zeros that the caller's bounds
// checks then stop on.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
    return v;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
    uint16_t v = 0;
    if (at + 2 <= b.size()) std::memcpy(&v, b.data() + at, 2);
    return v;
}

// The symbols of an ELF32 file's symbol table: name to value (its offset in the module, which is linked at 0).
bool moduleSymbols(const std::vector<uint8_t>& file, std::map<std::string, uint32_t>& symbols, std::string& error) {
    // An ELF32 header is 52 bytes. The file must start with the ELF magic, and byte 4 (the class)
    // must be 1 for 32-bit.
    if (file.size() < 52 || std::memcmp(file.data(), "\x7F" "ELF", 4) != 0 || file[4] != 1) {
        error = "not an ELF32 file";
        return false;
    }
    // The section header table offset is at 32, the entry size at 46 and the entry count at 48.
    const uint32_t sectionsAt = le32(file, 32);
    const uint16_t entrySize = le16(file, 46), count = le16(file, 48);
    for (uint32_t s = 0; s < count; ++s) {
        const size_t header = sectionsAt + size_t{entrySize} * s;
        // A header that runs past the file ends the walk. The function then reports "no symbol
        // table".
        if (header + 40 > file.size()) break;
        // Section header fields: the type at +4, the offset at +16, the size at +20 and the link
        // at +24. A symbol table's link is the index of its string table section.
        if (le32(file, header + 4) != 2) continue;  // SHT_SYMTAB
        const uint32_t at = le32(file, header + 16), size = le32(file, header + 20), link = le32(file, header + 24);
        const size_t stringsHeader = sectionsAt + size_t{entrySize} * link;
        if (link >= count || stringsHeader + 40 > file.size()) break;
        const uint32_t stringsAt = le32(file, stringsHeader + 16), stringsSize = le32(file, stringsHeader + 20);
        if (size_t{at} + size > file.size() || size_t{stringsAt} + stringsSize > file.size()) break;
        // Each ELF32 symbol entry is 16 bytes, with its name offset at 0 and its value at 4. A
        // 48-byte table gives entries at e = 0, 16 and 32. A trailing partial entry is skipped.
        for (uint32_t e = 0; e + 16 <= size; e += 16) {
            const uint32_t name = le32(file, at + e);
            if (name >= stringsSize) continue;
            const char* text = reinterpret_cast<const char*>(file.data() + stringsAt + name);
            // strnlen stops at the string table's end if no terminator comes first. When a name
            // appears twice, the later entry's value wins.
            symbols[std::string(text, strnlen(text, stringsSize - name))] = le32(file, at + e + 4);
        }
        // Only the first symbol table section is read.
        return true;
    }
    error = "no symbol table";
    return false;
}

// Runs cases on the loaded module whose index is `module`. symbols[module] must be filled before
// call. The scratch block in IOP memory is kept between calls and replaced only when a case needs
// more room.
struct LiftedCaller : GuestCaller {
    LiftedCaller(IopMachine& iop) : iop(iop) {}

    bool call(const GuestCase& c, std::vector<std::vector<uint8_t>>& buffers, uint32_t& result,
              std::string& error) override {
        const auto symbol = symbols[module].find(iopFunctionName(c.function));
        if (symbol == symbols[module].end()) {
            error = "not in the module's symbol table";
            return false;
        }
        // Each buffer takes a 16-byte-aligned slot. For example, 11 and 132 bytes need 16 + 144 =
        // 160.
        size_t need = 0;
        for (const auto& b : buffers) need += (b.size() + 15) / 16 * 16;
        // A need no larger than the current block reuses it. A failed allocation sets capacity to
        // 0, so the next call tries again.
        if (need > capacity) {
            scratch = iop.memory.allocate(static_cast<uint32_t>(need), 16, std::nullopt);
            capacity = scratch ? need : 0;
            if (!scratch) {
                error = "no IOP memory for its buffers";
                return false;
            }
        }
        std::vector<uint32_t> addresses;
        uint32_t at = scratch;
        for (const auto& b : buffers) {
            if (!iop.memory.writeRam(at, b.data(), static_cast<uint32_t>(b.size()))) {
                error = "cannot write its buffers";
                return false;
            }
            addresses.push_back(at);
            at += static_cast<uint32_t>((b.size() + 15) / 16 * 16);
        }
        uint32_t arguments[4] = {};
        // A buffer argument becomes its slot's IOP address plus its offset. At most four arguments
        // are passed, and any beyond that are ignored.
        for (size_t a = 0; a < c.arguments.size() && a < 4; ++a)
            arguments[a] = c.arguments[a].buffer ? addresses.at(c.arguments[a].value) + c.arguments[a].offset
                                                 : c.arguments[a].value;
        const IopLoadedModule& m = iop.modules.at(static_cast<size_t>(module));
        // A snapshot of the counters, so the checks below measure only this call.
        const IopCounters before = iop.counters;
        if (!iop.call(m.base + symbol->second, arguments, m.gp, result, error)) return false;
        // The interpreter runs only the stubs the lifted code leaves to it (imports, the interrupt state).
        if (iop.counters.native - before.native <= iop.counters.interpreted - before.interpreted) {
            error = "ran on the interpreter more than in its lifted code";
            return false;
        }
        if (!noAccessHandedOver(before, iop.counters, error)) return false;
        // A start's result comes from startResult over the import digest and system call count,
        // not from the return register.
        if (c.function == kModuleStart) result = startResult(iop.imports.digest.value, iop.counters.syscalls);
        // The buffers are read back at their original sizes, so the digest sees what the function
        // left in them.
        for (size_t b = 0; b < buffers.size(); ++b)
            if (!iop.memory.readRam(addresses[b], buffers[b].data(), static_cast<uint32_t>(buffers[b].size()))) {
                error = "cannot read its buffers back";
                return false;
            }
        return true;
    }

    IopMachine& iop;
    int module = 0;
    // Symbol tables indexed by module, filled by iopConformance as it reaches each module.
    std::map<std::string, uint32_t> symbols[kIopModuleCount];
    uint32_t scratch = 0;
    size_t capacity = 0;
};

}  // namespace

// For each module, a module that did not load, an unreadable file, a missing symbol table or a
// failed case counts as one differing module. Only the first such message is kept. Modules after a
// failure still run.
void iopConformance(IopMachine& iop, const std::filesystem::path& discFolder, CaseTally modules[],
                    ConformancePart& part) {
    part = ConformancePart{};
    LiftedCaller caller(iop);
    const uint64_t nativeBefore = iop.counters.native;
    for (int i = 0; i < kIopModuleCount; ++i) {
        modules[i] = CaseTally{};
        caller.module = i;
        const std::string name = iopModuleSlot(i).name;
        std::vector<uint8_t> file;
        std::string error;
        if (static_cast<size_t>(i) >= iop.modules.size()) {
            if (part.first.empty()) part.first = name + ": the module did not load";
            ++part.differing;
            continue;
        }
        if (!readFile(discFolder / "MODULES" / iopModuleSlot(i).file, file, error) ||
            !moduleSymbols(file, caller.symbols[i], error) || !runCases(caller, iopCases(i), iopFunctionName, modules[i], error)) {
            if (part.first.empty()) part.first = name + ": " + error;
            ++part.differing;
            continue;
        }
        // The number of functions the module should have. With kIopFunctionCount at 10, LIBSD
        // expects 10 and every other module 9, as only LIBSD has the sound request.
        part.functions += kIopFunctionCount - (name == "LIBSD" ? 0 : 1);
        part.ran += modules[i].functions;
        part.cases += modules[i].cases;
    }
    // The native counter unchanged across every module means no lifted code ran at all. This is
    // reported only when nothing earlier failed.
    if (iop.counters.native == nativeBefore && part.first.empty()) {
        part.first = "no lifted IOP code ran";
        ++part.differing;
    }
}

}  // namespace verdax::game
