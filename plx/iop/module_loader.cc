/*
 * Loads IOP modules from a byte buffer into IopMemory. load checks the ELF header, measures the
 * image from its loadable segments (or, lacking any, its allocated sections), picks a base, copies
 * the image with copyImage and patches it in place with relocate. A plain executable linked inside
 * RAM stays at its linked address. Anything else goes to the requested address rounded up to 256,
 * must end at or below kLoadLimit, and reports where the following module may go in
 * nextLoadAddress. Entry and gp come from the IRX header segment when present, else gp from a
 * REGINFO segment or section. readWholeHostFile and readElfFromGuest gather the bytes that load
 * expects.
 */
#include "plx/iop/module_loader.h"

#include <algorithm>
#include <cstring>

namespace plx::iop::detail {

namespace {

constexpr std::uint32_t kElfMagic = 0x464C457F;
constexpr std::uint16_t kMachineMips = 8;
constexpr std::uint16_t kTypeExecutable = 2;
constexpr std::uint16_t kTypeIrx = 0xFF80;  // and 0xFF81
constexpr std::uint32_t kPtLoad = 1, kPtIrxHeader = 0x70000080, kPtRegInfo = 0x70000000;
constexpr std::uint32_t kShtSymtab = 2, kShtRela = 4, kShtNobits = 8, kShtRel = 9, kShtRegInfo = 0x70000006;
constexpr std::uint32_t kShfAlloc = 2;
constexpr std::uint64_t kMaxModuleBytes = 0x4000000;  // 64 MiB
constexpr std::uint32_t kLoadLimit = 0x7FFFF;         // relocated modules must end below the heap

// Reads little-endian values at byte offset at without range checks; callers bound at first with
// inFile or the 52-byte minimum.
std::uint16_t le16(std::span<const std::uint8_t> b, std::uint64_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t le32(std::span<const std::uint8_t> b, std::uint64_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
        static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// True when the range [offset, offset + length) lies inside the file; the second test subtracts
// instead of adding, so a huge length cannot overflow the sum.
bool inFile(std::uint64_t offset, std::uint64_t length, std::size_t fileSize) {
    return offset <= fileSize && length <= fileSize - offset;
}

// alignment must be nonzero; for example roundUp(0x30010, 256) is 0x30100.
std::uint64_t roundUp(std::uint64_t value, std::uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

struct ElfHeader {
    std::uint16_t type, machine;
    std::uint32_t entry, phoff, shoff;
    std::uint16_t ehsize, phentsize, phnum, shentsize, shnum;
};

// Fields sit at their standard ELF32 header offsets; the flags word at 36 and the section-name
// index at 50 are not read.
ElfHeader parseHeader(std::span<const std::uint8_t> b) {
    return ElfHeader{le16(b, 16), le16(b, 18), le32(b, 24), le32(b, 28), le32(b, 32),
                     le16(b, 40), le16(b, 42), le16(b, 44), le16(b, 46), le16(b, 48)};
}

// Magic, 32-bit class, little-endian data, a full header and the MIPS machine; b holds at least 52 bytes.
bool isMipsElf(std::span<const std::uint8_t> b) {
    const ElfHeader h = parseHeader(b);
    return le32(b, 0) == kElfMagic && b[4] == 1 && b[5] == 1 && h.ehsize >= 52 && h.machine == kMachineMips;
}

struct ProgramHeader {
    std::uint32_t type, offset, vaddr, paddr, filesz, memsz, flags, align;
};
struct SectionHeader {
    std::uint32_t name, type, flags, addr, offset, size, link, info, addralign, entsize;
};
// Only st_value (offset 4) and st_shndx (offset 14) of each ELF symbol are kept; shndx 0 marks an
// undefined symbol, which relocate does not move by the load offset.
struct Symbol {
    std::uint32_t value;
    std::uint16_t shndx;
};
// A HI16 relocation held back until a LO16 with the same symbol index supplies the low half whose
// carry it must absorb.
struct PendingHi16 {
    std::uint32_t address;
    std::uint32_t s;
    std::uint32_t symbol;
};

std::vector<ProgramHeader> readProgramHeaders(std::span<const std::uint8_t> b, const ElfHeader& h) {
    std::vector<ProgramHeader> headers;
    // A missing table, entries shorter than the ELF32 size or a table running past the file give
    // an empty list rather than a failure, so load then sees no segments.
    if (h.phnum == 0 || h.phentsize < 32 || !inFile(h.phoff, std::uint64_t{h.phnum} * h.phentsize, b.size()))
        return headers;
    for (std::uint32_t i = 0; i < h.phnum; ++i) {
        const std::uint64_t at = h.phoff + std::uint64_t{i} * h.phentsize;
        headers.push_back({le32(b, at), le32(b, at + 4), le32(b, at + 8), le32(b, at + 12), le32(b, at + 16),
                           le32(b, at + 20), le32(b, at + 24), le32(b, at + 28)});
    }
    return headers;
}

std::vector<SectionHeader> readSectionHeaders(std::span<const std::uint8_t> b, const ElfHeader& h) {
    std::vector<SectionHeader> sections;
    if (h.shnum == 0 || h.shentsize < 40 || !inFile(h.shoff, std::uint64_t{h.shnum} * h.shentsize, b.size()))
        return sections;
    for (std::uint32_t i = 0; i < h.shnum; ++i) {
        const std::uint64_t at = h.shoff + std::uint64_t{i} * h.shentsize;
        sections.push_back({le32(b, at), le32(b, at + 4), le32(b, at + 8), le32(b, at + 12), le32(b, at + 16),
                            le32(b, at + 20), le32(b, at + 24), le32(b, at + 28), le32(b, at + 32), le32(b, at + 36)});
    }
    return sections;
}

std::vector<Symbol> readSymbols(std::span<const std::uint8_t> b, const std::vector<SectionHeader>& sections,
                                std::uint32_t link) {
    std::vector<Symbol> symbols;
    // link names the symbol table; an invalid link or a table that is not SHT_SYMTAB yields no
    // symbols, and every symbol in relocate then takes its default value.
    if (link >= sections.size()) return symbols;
    const SectionHeader& table = sections[link];
    if (table.type != kShtSymtab || table.entsize < 16 || !inFile(table.offset, table.size, b.size())) return symbols;
    // A trailing partial entry is ignored.
    const std::uint32_t count = table.size / table.entsize;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t at = table.offset + std::uint64_t{i} * table.entsize;
        symbols.push_back({le32(b, at + 4), le16(b, at + 14)});
    }
    return symbols;
}

bool copyImage(std::span<const std::uint8_t> b, IopMemory& memory, const std::vector<ProgramHeader>& segments,
               std::vector<SectionHeader>& sections, bool segmentBased, std::uint32_t base, std::uint32_t offset) {
    // Accepts only ranges wholly inside the 2 MiB of RAM, tested without forming place + size.
    auto placeable = [](std::uint64_t place, std::uint64_t size) {
        return place <= IopMemory::kRamSize - 1 && size <= IopMemory::kRamSize - place;
    };
    if (segmentBased) {
        for (const ProgramHeader& p : segments) {
            if (p.type != kPtLoad || p.memsz == 0) continue;
            if (p.filesz > p.memsz || !inFile(p.offset, p.filesz, b.size())) return false;
            // The linked address plus the load offset; memsz beyond filesz is zero-filled.
            const std::uint32_t target = p.vaddr + offset;
            if (!placeable(target, p.memsz)) return false;
            if (!memory.writeRam(target, b.data() + p.offset, p.filesz)) return false;
            if (p.memsz > p.filesz && !memory.zeroRam(target + p.filesz, p.memsz - p.filesz)) return false;
        }
        return true;
    }
    // Sections with a nonzero address keep it plus offset; those at address 0 are packed one after
    // another from base, each aligned to its addralign but to at least 4.
    std::uint64_t cursor = base;
    for (SectionHeader& s : sections) {
        if ((s.flags & kShfAlloc) == 0 || s.size == 0) continue;
        std::uint64_t place;
        if (s.addr != 0) {
            // Truncated to 32 bits so it matches the modular sum relocate forms from s.addr +
            // offset.
            place = static_cast<std::uint32_t>(s.addr + offset);
        } else {
            place = roundUp(cursor, s.addralign < 5 ? 4 : s.addralign);
            // Writing the chosen place back into s.addr, minus offset, lets relocate find it
            // through sections[info].addr + offset.
            s.addr = static_cast<std::uint32_t>(place - offset);
            cursor = place + s.size;
        }
        if (!placeable(place, s.size)) return false;
        const std::uint32_t at = static_cast<std::uint32_t>(place);
        if (s.type == kShtNobits) {
            if (!memory.zeroRam(at, s.size)) return false;
        } else if (!inFile(s.offset, s.size, b.size()) || !memory.writeRam(at, b.data() + s.offset, s.size)) {
            return false;
        }
    }
    return true;
}

// Applies every SHT_REL and SHT_RELA section to the image already in memory, using the MIPS
// relocation numbers 1 to 6 (16, 32, REL32, 26, HI16, LO16). A type above 6 or a target word
// outside RAM clears result.relocated and skips only that entry; type 0 is passed over silently.
void relocate(std::span<const std::uint8_t> b, IopMemory& memory, const std::vector<SectionHeader>& sections, bool irx,
              std::uint32_t base, std::uint32_t offset, LoadResult& result) {
    std::vector<PendingHi16> pending;  // carried across relocation sections
    for (const SectionHeader& section : sections) {
        if (section.type != kShtRel && section.type != kShtRela) continue;
        if (section.info >= sections.size()) continue;
        // IRX offsets are relative to the module base; otherwise r_offset is relative to the start
        // of the section named by info, as it was placed.
        const std::uint32_t targetBase = irx ? base : sections[section.info].addr + offset;
        const std::vector<Symbol> symbols = readSymbols(b, sections, section.link);
        const bool withAddend = section.type == kShtRela;
        // Entries are at least 8 bytes (REL) or 12 (RELA); a larger entsize is used as the stride.
        const std::uint32_t entrySize = std::max<std::uint32_t>(section.entsize, withAddend ? 12 : 8);
        if (!inFile(section.offset, section.size, b.size()) || section.size < entrySize) continue;
        for (std::uint64_t at = 0; at + entrySize <= section.size; at += entrySize) {
            const std::uint64_t entry = section.offset + at;
            const std::uint32_t rOffset = le32(b, entry);
            const std::uint32_t rInfo = le32(b, entry + 4);
            const std::uint32_t addend = withAddend ? le32(b, entry + 8) : 0;
            const std::uint32_t sym = rInfo >> 8;
            const std::uint32_t type = rInfo & 0xFF;
            // Symbol 0 or an index past the table resolves to the module base for IRX and to 0
            // otherwise; a defined symbol gets the load offset added.
            std::uint32_t s = irx ? base : 0;
            if (sym < symbols.size() && (!irx || sym != 0))
                s = symbols[sym].value + (symbols[sym].shndx != 0 ? offset : 0);
            const std::uint32_t p = targetBase + rOffset;
            if (p > IopMemory::kRamSize - 4 || type > 6) {
                result.relocated = false;
                continue;
            }
            const std::uint32_t a = memory.read32(p);
            // REL entries keep their addend in the target word itself, RELA entries in the entry.
            const std::uint32_t v = s + (withAddend ? addend : a);
            switch (type) {
            case 1: memory.write32(p, (v & 0xFFFF) | (a & 0xFFFF0000)); break;
            case 2:
            case 3: memory.write32(p, v); break;
            // Adds the symbol's word address to the 26-bit jump field, keeping the top six opcode
            // bits.
            case 4: memory.write32(p, ((a + (s >> 2)) & 0x03FFFFFF) | (a & 0xFC000000)); break;
            // HI16 is patched only once a matching LO16 arrives, because the high half must absorb
            // the carry from the signed low half; one never matched stays unchanged.
            case 5: pending.push_back({p, s, sym}); break;
            case 6: {
                // Sign-extended LO16 immediate. Example: HI16 immediate 1, low 0x8000 and s
                // 0x8000; (0x10000 + 0xFFFF8000 + 0x8000 + 0x8000) >> 16 gives high half 1, while
                // (a + s) & 0xFFFF makes the low half 0, together 0x10000 as required.
                const std::uint32_t low =
                    static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(a & 0xFFFF)));
                for (auto it = pending.begin(); it != pending.end();) {
                    // Every pending HI16 of this symbol is resolved by this LO16 and removed;
                    // others wait for a later one, even in a later section.
                    if (it->symbol != sym) {
                        ++it;
                        continue;
                    }
                    const std::uint32_t h = memory.read32(it->address);
                    memory.write32(it->address, (h & 0xFFFF0000) | (((h << 16) + low + 0x8000 + it->s) >> 16));
                    it = pending.erase(it);
                }
                memory.write32(p, ((a + s) & 0xFFFF) | (a & 0xFFFF0000));
                break;
            }
            default: break;
            }
        }
    }
}

}  // namespace

LoadResult IopModuleLoader::load(std::span<const std::uint8_t> bytes, IopMemory& memory,
                                 std::uint32_t requestedAddress) {
    LoadResult result;
    result.nextLoadAddress = requestedAddress;
    // Fewer than 52 bytes cannot hold an ELF32 header; status stays Failed.
    if (bytes.size() < 52) return result;
    if (!isMipsElf(bytes)) {
        result.status = LoadStatus::NotMipsElf;
        return result;
    }
    const ElfHeader h = parseHeader(bytes);
    const std::vector<ProgramHeader> segments = readProgramHeaders(bytes, h);
    std::vector<SectionHeader> sections = readSectionHeaders(bytes, h);

    std::uint64_t low = UINT64_MAX, high = 0;
    bool segmentBased = false;
    for (const ProgramHeader& p : segments) {
        if (p.type != kPtLoad || p.memsz == 0) continue;
        low = std::min<std::uint64_t>(low, p.vaddr);
        high = std::max<std::uint64_t>(high, std::uint64_t{p.vaddr} + p.memsz);
        segmentBased = true;
    }
    if (!segmentBased) {
        for (const SectionHeader& s : sections) {
            if ((s.flags & kShfAlloc) == 0 || s.size == 0) continue;
            low = std::min<std::uint64_t>(low, s.addr);
            high = std::max<std::uint64_t>(high, std::uint64_t{s.addr} + s.size);
        }
    }
    if (low == UINT64_MAX) low = 0;
    // span is the image size rounded up to 256 bytes, e.g. low 0 and high 0x1234 give 0x1300; an
    // image with no extent reserves 4096.
    const std::uint64_t span = high > low ? (high - low + 255) / 256 * 256 : 4096;

    // The two IRX types, 0xFF80 and 0xFF81, differ only in the low bit.
    const bool irx = (h.type & ~1u) == kTypeIrx;
    std::uint64_t base;
    // An executable linked inside RAM, either at 0 or above the first 64 KiB, runs at its own
    // address with offset 0, and nextLoadAddress stays at the request.
    if (h.type == kTypeExecutable && high <= IopMemory::kRamSize && (low == 0 || low >= 0x10000)) {
        base = low;
    } else {
        // Computed wide, so an address near the top of the 32-bit space cannot wrap into low RAM.
        base = roundUp(requestedAddress, 256);
        // For example, a request of 0x30010 with span 0x1300 gives base 0x30100 and
        // nextLoadAddress 0x31400.
        if (base + span > kLoadLimit) {
            result.status = LoadStatus::NoRoom;
            return result;
        }
        result.nextLoadAddress = static_cast<std::uint32_t>(base + span);
    }
    // When base is below low this wraps, but every later sum is also taken modulo 2^32, so
    // addresses still land relative to base.
    const std::uint32_t offset = static_cast<std::uint32_t>(base - low);

    // A copy failure returns with status Failed; RAM written before the failure stays written.
    if (!copyImage(bytes, memory, segments, sections, segmentBased, static_cast<std::uint32_t>(base), offset))
        return result;
    relocate(bytes, memory, sections, irx, static_cast<std::uint32_t>(base), offset, result);

    result.base = static_cast<std::uint32_t>(base);
    result.size = static_cast<std::uint32_t>(span);
    result.entry = h.entry + offset;
    // A zero gp means none was given and stays zero, so the next source is tried.
    auto moved = [offset](std::uint32_t value) { return value == 0 ? 0 : value + offset; };
    // The IRX header segment holds the entry at +4 and gp at +8, both linked addresses moved by
    // offset; its entry replaces the ELF header's.
    const auto irxHeader = std::find_if(segments.begin(), segments.end(), [&](const ProgramHeader& p) {
        return p.type == kPtIrxHeader && p.filesz >= 12 && inFile(p.offset, 12, bytes.size());
    });
    if (irxHeader != segments.end()) {
        result.entry = le32(bytes, irxHeader->offset + 4) + offset;
        result.gp = moved(le32(bytes, irxHeader->offset + 8));
    }
    if (result.gp == 0) {
        // REGINFO keeps the gp value at +20 of its 24-byte record; the segment is tried before the
        // section.
        const auto regInfo = std::find_if(segments.begin(), segments.end(), [](const ProgramHeader& p) {
            return p.type == kPtRegInfo && p.filesz >= 24;
        });
        if (regInfo != segments.end() && inFile(regInfo->offset, 24, bytes.size()))
            result.gp = moved(le32(bytes, regInfo->offset + 20));
    }
    if (result.gp == 0) {
        const auto regInfo = std::find_if(sections.begin(), sections.end(),
                                          [](const SectionHeader& s) { return s.type == kShtRegInfo && s.size >= 24; });
        if (regInfo != sections.end() && inFile(regInfo->offset, 24, bytes.size()))
            result.gp = moved(le32(bytes, regInfo->offset + 20));
    }
    result.status = LoadStatus::Loaded;
    return result;
}

// Uses the host's resolved path when it gives one, else the name itself. Empty or over-64 MiB
// files are refused, the handle is closed on every path after opening, and success needs the read
// to return the full size.
bool IopModuleLoader::readWholeHostFile(IopHost& host, const std::string& name, std::vector<std::uint8_t>& out) {
    std::string path = host.resolveHostPath(name);
    if (path.empty()) path = name;
    const IopHost::FileHandle handle = host.openHostFile(path);
    if (handle == 0) return false;
    std::uint64_t size = 0;
    if (!host.hostFileSize(handle, size) || size == 0 || size > kMaxModuleBytes) {
        host.closeHostFile(handle);
        return false;
    }
    out.resize(static_cast<std::size_t>(size));
    std::size_t read = 0;
    const bool ok = host.readHostFile(handle, 0, out.data(), out.size(), read);
    host.closeHostFile(handle);
    return ok && read == size;
}

// Reads an ELF image straight from guest memory without knowing its length. It reads the 52-byte
// header, then enough to cover both header tables, then up to the furthest end of any file-backed
// section or segment, rereading from address each time. Each size is capped at kMaxModuleBytes.
bool IopModuleLoader::readElfFromGuest(IopHost& host, std::uint32_t address, std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> bytes(52);
    if (!host.readGuestMemory(address, bytes.data(), bytes.size()) || !isMipsElf(bytes)) return false;
    const ElfHeader h = parseHeader(bytes);
    std::uint64_t extent = std::max(std::uint64_t{h.shoff} + std::uint64_t{h.shnum} * h.shentsize,
                                    std::uint64_t{h.phoff} + std::uint64_t{h.phnum} * h.phentsize);
    if (extent > kMaxModuleBytes) return false;
    bytes.resize(static_cast<std::size_t>(std::max<std::uint64_t>(extent, 52)));
    if (!host.readGuestMemory(address, bytes.data(), bytes.size())) return false;
    // NOBITS sections occupy no file bytes, so their offset and size do not extend the read.
    if (h.shentsize >= 40) {
        for (std::uint32_t i = 0; i < h.shnum; ++i) {
            const std::uint64_t at = h.shoff + std::uint64_t{i} * h.shentsize;
            if (le32(bytes, at + 4) != kShtNobits)
                extent = std::max(extent, std::uint64_t{le32(bytes, at + 16)} + le32(bytes, at + 20));
        }
    }
    if (h.phentsize >= 32) {
        // Indexing here stays inside bytes, which the second read sized to cover both tables; each
        // segment adds offset + filesz.
        for (std::uint32_t i = 0; i < h.phnum; ++i) {
            const std::uint64_t at = h.phoff + std::uint64_t{i} * h.phentsize;
            extent = std::max(extent, std::uint64_t{le32(bytes, at + 4)} + le32(bytes, at + 16));
        }
    }
    if (extent > kMaxModuleBytes) return false;
    out.resize(static_cast<std::size_t>(extent));
    return host.readGuestMemory(address, out.data(), out.size());
}

}  // namespace plx::iop::detail
