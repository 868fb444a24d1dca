/*
 * Assembles a test ELF image from header fields, segments and sections into one byte vector.
 * Elf::build writes the 52-byte file header, then appends the raw bytes of every segment and every
 * section while recording their offsets. It pads to four bytes and appends the program and section
 * header tables that point back at those offsets. words encodes 32-bit values as little-endian
 * bytes for the data vectors.
 */
#pragma once

// Builds small ELF32 little-endian MIPS files byte by byte, for loader cases no linker would make.

#include <cstdint>
#include <cstring>
#include <vector>

namespace elftest {

struct Segment {
    // 1 is PT_LOAD, the loadable segment type of the ELF standard.
    std::uint32_t type = 1;
    std::uint32_t vaddr = 0;
    std::vector<std::uint8_t> data;
    std::uint32_t memsz = 0;  // 0: data size
};

struct Section {
    // 1 is SHT_PROGBITS in the ELF standard.
    std::uint32_t type = 1;
    std::uint32_t flags = 0;
    std::uint32_t addr = 0;
    std::vector<std::uint8_t> data;
    std::uint32_t link = 0, info = 0, addralign = 4, entsize = 0;
    std::uint32_t size = 0;  // 0: data size
};

struct Elf {
    std::uint16_t type = 0xFF80;
    std::uint32_t entry = 0;
    std::vector<Segment> segments;
    std::vector<Section> sections;  // a null section is added in front

    std::vector<std::uint8_t> build() const {
        std::vector<std::uint8_t> out(52, 0);
        auto put16 = [&](std::size_t at, std::uint32_t v) {
            out[at] = static_cast<std::uint8_t>(v);
            out[at + 1] = static_cast<std::uint8_t>(v >> 8);
        };
        auto put32 = [&](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        };
        const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
        std::memcpy(out.data(), ident, sizeof ident);
        // Header fields by offset: e_type at 16, e_machine at 18, e_version at 20, e_entry at 24,
        // and e_ehsize at 40. e_flags and e_shstrndx stay zero.
        put16(16, type);
        put16(18, 8);
        put32(20, 1);
        put32(24, entry);
        put16(40, 52);
        // Data of segments and sections first, then the two tables.
        std::vector<std::uint32_t> segmentOffsets, sectionOffsets;
        // Data is appended back to back without alignment, so each offset is simply the size so
        // far.
        for (const Segment& s : segments) {
            segmentOffsets.push_back(static_cast<std::uint32_t>(out.size()));
            out.insert(out.end(), s.data.begin(), s.data.end());
        }
        for (const Section& s : sections) {
            sectionOffsets.push_back(static_cast<std::uint32_t>(out.size()));
            out.insert(out.end(), s.data.begin(), s.data.end());
        }
        while (out.size() % 4 != 0) out.push_back(0);
        // Example: one 8-byte segment and no sections puts its data at 52 and needs no padding,
        // since 60 is a multiple of 4. It sets e_phoff to 60 and ends the file at 92 bytes.
        // Without segments, e_phoff and e_phnum stay zero.
        if (!segments.empty()) {
            put32(28, static_cast<std::uint32_t>(out.size()));
            put16(42, 32);
            put16(44, static_cast<std::uint32_t>(segments.size()));
            for (std::size_t i = 0; i < segments.size(); ++i) {
                const Segment& s = segments[i];
                const std::size_t at = out.size();
                out.resize(at + 32, 0);
                put32(at, s.type);
                put32(at + 4, segmentOffsets[i]);
                put32(at + 8, s.vaddr);
                // The physical address repeats the virtual one; p_flags and p_align stay zero.
                put32(at + 12, s.vaddr);
                put32(at + 16, static_cast<std::uint32_t>(s.data.size()));
                put32(at + 20, s.memsz != 0 ? s.memsz : static_cast<std::uint32_t>(s.data.size()));
            }
        }
        if (!sections.empty()) {
            put32(32, static_cast<std::uint32_t>(out.size()));
            put16(46, 40);
            // Index 0 is the null section, so sections[i] becomes section i + 1, which is the
            // number link fields must name.
            put16(48, static_cast<std::uint32_t>(sections.size() + 1));
            out.resize(out.size() + 40, 0);  // null section
            for (std::size_t i = 0; i < sections.size(); ++i) {
                const Section& s = sections[i];
                const std::size_t at = out.size();
                out.resize(at + 40, 0);
                put32(at + 4, s.type);
                put32(at + 8, s.flags);
                put32(at + 12, s.addr);
                put32(at + 16, sectionOffsets[i]);
                // A nonzero size overrides the data size, letting a case declare more or fewer
                // bytes than it stored.
                put32(at + 20, s.size != 0 ? s.size : static_cast<std::uint32_t>(s.data.size()));
                put32(at + 24, s.link);
                put32(at + 28, s.info);
                put32(at + 32, s.addralign);
                put32(at + 36, s.entsize);
            }
        }
        return out;
    }
};

// Example: {0x11223344} gives the bytes 44 33 22 11.
inline std::vector<std::uint8_t> words(std::initializer_list<std::uint32_t> list) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t w : list)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
    return out;
}

}  // namespace elftest
