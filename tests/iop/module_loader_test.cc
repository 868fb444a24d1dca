/*
 * Tests IopModuleLoader, which places an ELF module into IopMemory at a requested address. The
 * tests compare loaded images and symbols with fixtures linked by the GNU MIPS linker, check
 * relocation rules on hand-built modules, and cover header validation, placement, section-based
 * layout, global pointer sources, and reading modules through an IopHost from host files or guest
 * memory. For each module and base, the fixtures hold an .irx, a .bin with the linked image, and a
 * .txt with _start, _gp and _end as name=hex lines. TinyModule and elftest::Elf build small ELF
 * files so that each rule can be checked on a few words.
 */
#include "plx/iop/module_loader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "elf_builder.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using plx::iop::detail::IopMemory;
using plx::iop::detail::IopModuleLoader;
using plx::iop::detail::LoadResult;
using plx::iop::detail::LoadStatus;
using Bytes = std::vector<std::uint8_t>;

const fs::path kFixtures = fs::path(VERDAX_TEST_DATA_DIR) / "fixtures";

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Lines without '=' are ignored; a value that is not hex makes std::stoul throw.
std::map<std::string, std::uint32_t> readSymbols(const fs::path& path) {
    std::map<std::string, std::uint32_t> symbols;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) symbols[line.substr(0, eq)] = std::stoul(line.substr(eq + 1), nullptr, 16);
    }
    return symbols;
}

std::uint32_t ramWord(const IopMemory& memory, std::uint32_t address) {
    std::uint32_t v = 0;
    memory.readRam(address, &v, 4);
    return v;
}

const char* const kModules[] = {"jumps", "tables"};
// Each base has its own .bin and .txt fixture for every module.
const std::uint32_t kBases[] = {0x1000, 0x27F00, 0x4C800, 0x6F000};

// Each module loaded at each address gives, byte for byte, the image that mipsel-linux-gnu-ld makes
// when it links the same objects at that address.
TEST(ModuleLoaderAgainstLinker, LoadedImagesEqualTheLinkersImages) {
    for (const char* name : kModules) {
        const Bytes irx = readFile(kFixtures / (std::string(name) + ".irx"));
        ASSERT_FALSE(irx.empty()) << name;
        for (std::uint32_t base : kBases) {
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, "-0x%x", base);
            const Bytes image = readFile(kFixtures / (name + std::string(suffix) + ".bin"));
            const auto symbols = readSymbols(kFixtures / (name + std::string(suffix) + ".txt"));
            ASSERT_FALSE(image.empty());
            ASSERT_EQ(symbols.size(), 3u);

            IopMemory memory;
            const LoadResult result = IopModuleLoader::load(irx, memory, base);
            ASSERT_EQ(result.status, LoadStatus::Loaded) << name << suffix;
            EXPECT_TRUE(result.relocated);
            EXPECT_EQ(result.base, base);
            const std::uint32_t end = symbols.at("_end");
            // The size is _end - base rounded up to 256 bytes, and the next load address follows
            // directly behind it.
            EXPECT_EQ(result.size, (end - base + 255) / 256 * 256);
            EXPECT_EQ(result.nextLoadAddress, base + result.size);
            EXPECT_EQ(result.entry, symbols.at("_start")) << name << suffix;
            EXPECT_EQ(result.gp, symbols.at("_gp")) << name << suffix;

            Bytes loaded(image.size());
            ASSERT_TRUE(memory.readRam(base, loaded.data(), static_cast<std::uint32_t>(loaded.size())));
            EXPECT_EQ(loaded, image) << name << suffix;
            // The rest of the image up to _end is zero-filled, and every byte of it is owned.
            Bytes bss(end - base - image.size());
            ASSERT_TRUE(memory.readRam(base + static_cast<std::uint32_t>(image.size()), bss.data(),
                                       static_cast<std::uint32_t>(bss.size())));
            EXPECT_EQ(bss, Bytes(bss.size(), 0));
            EXPECT_TRUE(memory.ownsRamRange(base, end - base));
            // Ownership starts exactly at the base and not a word before it.
            EXPECT_FALSE(memory.ownsRamRange(base - 4, 4));
        }
    }
}

TEST(ModuleLoaderAgainstLinker, CommittedFixturesMatchAFreshBuild) {
    // The test is skipped, not failed, when a tool needed by build.sh is absent.
    for (const char* tool : {"mipsel-linux-gnu-as", "mipsel-linux-gnu-gcc", "mipsel-linux-gnu-ld", "python3"})
        if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0)
            GTEST_SKIP() << tool << " is not installed";
    const verdax::testing::TempFolder temp;
    const fs::path out = temp.path();
    const std::string command = (kFixtures / "build.sh").string() + " " + out.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(out)) {
        EXPECT_EQ(readFile(entry.path()), readFile(kFixtures / entry.path().filename())) << entry.path().filename();
        ++compared;
    }
    // Each module yields one .irx plus a .bin and a .txt for each of four bases: 2 * (1 + 2 * 4) =
    // 18 files, each of which must match its committed copy.
    EXPECT_EQ(compared, 2 * (1 + 2 * 4));
}

// A small IRX: one loadable segment of code words at 0, a .text section over it, relocations and symbols.
struct TinyModule {
    std::vector<std::uint32_t> code;
    // Pairs of (offset, r_info); r_info is symbol << 8 | type, as in ELF32 REL entries.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> relocations;
    // Pairs of (value, section index). Per the cases below, index 0 keeps the value fixed, while
    // other indices move it with the module.
    std::vector<std::pair<std::uint32_t, std::uint16_t>> symbolList;
    std::uint16_t type = 0xFF80;

    Bytes build() const {
        elftest::Elf elf;
        elf.type = type;
        Bytes data;
        for (std::uint32_t w : code) {
            const Bytes b = elftest::words({w});
            data.insert(data.end(), b.begin(), b.end());
        }
        // A single loadable segment at virtual address 0 holds the code words.
        elf.segments.push_back({1, 0, data, 0});
        elf.sections.push_back({1, 2, 0, data});  // 1: .text
        Bytes rel;
        for (auto [offset, info] : relocations) {
            const Bytes b = elftest::words({offset, info});
            rel.insert(rel.end(), b.begin(), b.end());
        }
        // Type 9 is SHT_REL. info 1 points the entries at .text, link 3 names the symbol table,
        // and each entry is 8 bytes.
        elftest::Section relocs{9, 0, 0, rel};
        relocs.info = 1;
        relocs.link = 3;
        relocs.entsize = 8;
        elf.sections.push_back(relocs);  // 2: .rel.text
        elftest::Section symtab{2, 0, 0, Bytes(16, 0)};
        symtab.entsize = 16;
        // An all-zero first entry makes the listed symbols start at index 1.
        Bytes syms(16, 0);
        for (auto [value, shndx] : symbolList) {
            Bytes s(16, 0);
            // st_value is stored little-endian at offset 4, and the low byte of st_shndx at offset
            // 14.
            for (int i = 0; i < 4; ++i) s[4 + i] = static_cast<std::uint8_t>(value >> (8 * i));
            s[14] = static_cast<std::uint8_t>(shndx);
            syms.insert(syms.end(), s.begin(), s.end());
        }
        symtab.data = syms;
        elf.sections.push_back(symtab);  // 3: .symtab
        return elf.build();
    }
};

// The ELF numbers for R_MIPS_HI16 and R_MIPS_LO16.
constexpr std::uint32_t kHi16 = 5, kLo16 = 6;

TEST(ModuleLoader, RelocationEdgeCases) {
    struct Case {
        const char* name;
        TinyModule module;
        std::uint32_t requested;
        std::vector<std::uint32_t> expected;  // code words after loading
        bool relocated;
    };
    // With base 0x8000 in the first case, the address is 0x10000 + 0 + 0x8000 = 0x18000. Its low
    // half 0x8000 is negative as a signed addend, so the high half is rounded up to 0x0002 for
    // both pending HI16s, and the LO16 gets 0x8000.
    const Case cases[] = {
        {"two HI16 completed by one LO16",
         {{0x3C080001, 0x3C090001, 0x25080000}, {{0, kHi16}, {4, kHi16}, {8, kLo16}}, {}},
         0x8000,
         {0x3C080002, 0x3C090002, 0x25088000},
         true},
        {"HI16 without LO16 stays", {{0x3C080001, 0x00000000}, {{0, kHi16}}, {}}, 0x8000, {0x3C080001, 0}, true},
        {"LO16 of another symbol leaves the HI16 pending",
         {{0x3C080001, 0x25080010}, {{0, kHi16}, {4, 1u << 8 | kLo16}}, {{0x100, 1}}},
         0x8000,
         {0x3C080001, 0x25088110},
         true},
        {"R_MIPS_32 and R_MIPS_26 add the base for symbol 0",
         {{0x00000040, 0x0C000010}, {{0, 2}, {4, 4}}, {}},
         0x8000,
         {0x00008040, 0x0C002010},
         true},
        {"R_MIPS_16 keeps the upper half", {{0xABCD0010}, {{0, 1}}, {}}, 0x8000, {0xABCD8010}, true},
        {"a symbol's value moves with the module; an absolute one does not",
         {{0x4, 0x4}, {{0, 1u << 8 | 2}, {4, 2u << 8 | 2}}, {{0x40, 1}, {0x1234, 0}}},
         0x8000,
         {0x8044, 0x1238},
         true},
        {"type 7 is rejected, the load goes on",
         {{0x11111111, 0x40}, {{0, 7}, {4, 2}}, {}},
         0x8000,
         {0x11111111, 0x8040},
         false},
        {"a target outside RAM is rejected", {{0x40}, {{0x1FFFFD, 2}}, {}}, 0x100, {0x40}, false},
    };
    // In the other cases: symbol 1 (0x100 in .text) moves to 0x8100, so LO16 0x10 becomes 0x8110.
    // R_MIPS_26 adds 0x8000 >> 2 = 0x2000 to the word index 0x10. R_MIPS_16 adds only into the low
    // half: 0x10 + 0x8000 = 0x8010. A rejected entry clears relocated, but later entries still
    // apply.
    for (const Case& c : cases) {
        IopMemory memory;
        const LoadResult result = IopModuleLoader::load(c.module.build(), memory, c.requested);
        ASSERT_EQ(result.status, LoadStatus::Loaded) << c.name;
        EXPECT_EQ(result.relocated, c.relocated) << c.name;
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(ramWord(memory, result.base + 4 * static_cast<std::uint32_t>(i)), c.expected[i])
                << c.name << " word " << i;
    }
}

// A 51-byte input is shorter than the 52-byte ELF32 header and fails outright. A changed magic
// byte, or a data-encoding byte (offset 5) set to big-endian, is reported as NotMipsElf.
TEST(ModuleLoader, HeaderAndPlacementEdgeCases) {
    const Bytes module = TinyModule{{1, 2, 3}, {}, {}}.build();
    IopMemory memory;
    EXPECT_EQ(IopModuleLoader::load(std::span(module.data(), 51), memory, 0x1000).status, LoadStatus::Failed);
    Bytes wrongMagic(module.begin(), module.begin() + 52);
    wrongMagic[1] = 'X';
    EXPECT_EQ(IopModuleLoader::load(wrongMagic, memory, 0x1000).status, LoadStatus::NotMipsElf);
    Bytes bigEndian = module;
    bigEndian[5] = 2;
    EXPECT_EQ(IopModuleLoader::load(bigEndian, memory, 0x1000).status, LoadStatus::NotMipsElf);

    // Executables: below 0x10000 they are relocated, at or above they stay where they are.
    struct Placement {
        std::uint32_t vaddr;
        std::uint32_t requested;
        std::uint32_t base;
        std::uint32_t next;
    };
    // Each executable (type 2) holds one word. Moved to 0x20000, it is sized at 256 bytes and next
    // becomes 0x20100. Kept at 0x10000 or 0, next stays at the requested address.
    for (const Placement& p : {Placement{0x8000, 0x20000, 0x20000, 0x20100},
                               Placement{0x10000, 0x40000, 0x10000, 0x40000}, Placement{0x0, 0x40000, 0x0, 0x40000}}) {
        elftest::Elf elf;
        elf.type = 2;
        elf.entry = p.vaddr + 4;
        elf.segments.push_back({1, p.vaddr, elftest::words({0xAABBCCDD}), 0});
        IopMemory m;
        const LoadResult r = IopModuleLoader::load(elf.build(), m, p.requested);
        ASSERT_EQ(r.status, LoadStatus::Loaded);
        EXPECT_EQ(r.base, p.base) << std::hex << p.vaddr;
        EXPECT_EQ(r.nextLoadAddress, p.next) << std::hex << p.vaddr;
        EXPECT_EQ(r.entry, p.base + 4);
        EXPECT_EQ(ramWord(m, p.base), 0xAABBCCDDu);
    }

    // 0x1F00 bytes at 0x7E001: placed at 0x7E100, which would end at 0x80000.
    elftest::Elf big;
    big.segments.push_back({1, 0, Bytes(0x1F00, 0x5A), 0});
    IopMemory m;
    const LoadResult r = IopModuleLoader::load(big.build(), m, 0x7E001);
    EXPECT_EQ(r.status, LoadStatus::NoRoom);
    EXPECT_EQ(r.nextLoadAddress, 0x7E001u);
    EXPECT_FALSE(m.ownsRamRange(0x7E100, 1));
    EXPECT_EQ(IopModuleLoader::load(big.build(), m, 0x7E000).status, LoadStatus::Loaded);

    // Segment data outside the file, or more file bytes than memory bytes.
    Bytes outside = module;
    // e_phoff sits at offset 28. In the program header, p_filesz is at +16 and p_memsz at +20, so
    // setting bytes +17 and +21 adds 0x1000 to each, past the end of the file.
    const std::uint32_t phoff = outside[28] | outside[29] << 8;
    outside[phoff + 17] = 0x10;  // filesz += 0x1000
    outside[phoff + 21] = 0x10;
    EXPECT_EQ(IopModuleLoader::load(outside, m, 0x1000).status, LoadStatus::Failed);
    Bytes fileBeyondMemory = module;
    // Only the low byte of p_memsz is set, giving 4 while the segment holds 12 file bytes.
    fileBeyondMemory[phoff + 20] = 4;  // memsz 4 < filesz 12
    EXPECT_EQ(IopModuleLoader::load(fileBeyondMemory, m, 0x1000).status, LoadStatus::Failed);
}

// Without segments, sections with flag 2 are laid out in order at their alignment from the base: 8
// bytes at 0x2000, the 16-aligned word at 0x2010, then 0x20 bytes of .bss at 0x2014, zeroed and
// owned up to 0x2034. The size 0x100 is that 0x34-byte span rounded up to 256.
TEST(ModuleLoader, SectionBasedModulesArePlacedByTheirSections) {
    elftest::Elf elf;
    elf.sections.push_back({1, 2, 0, elftest::words({0x11111111, 0x22222222}), 0, 0, 4});
    elf.sections.push_back({1, 2, 0, elftest::words({0x33333333}), 0, 0, 16});
    elf.sections.push_back({8, 2, 0, {}, 0, 0, 4, 0, 0x20});          // .bss
    elf.sections.push_back({1, 0, 0, elftest::words({0x44444444})});  // not allocated: not loaded
    IopMemory memory;
    // 0x2018 is pre-filled so that zeroing by .bss is visible.
    memory.writeRam(0x2018, elftest::words({0xFFFFFFFF}).data(), 4);
    const LoadResult r = IopModuleLoader::load(elf.build(), memory, 0x2000);
    ASSERT_EQ(r.status, LoadStatus::Loaded);
    EXPECT_EQ(r.size, 0x100u);
    EXPECT_EQ(ramWord(memory, 0x2000), 0x11111111u);
    EXPECT_EQ(ramWord(memory, 0x2004), 0x22222222u);
    EXPECT_EQ(ramWord(memory, 0x2010), 0x33333333u);  // aligned to 16
    EXPECT_EQ(ramWord(memory, 0x2018), 0u);           // .bss zeroed behind it
    EXPECT_TRUE(memory.ownsRamRange(0x2014, 0x20));
    EXPECT_FALSE(memory.ownsRamRange(0x2014, 0x24));
}

// The gp comes from the first source present: the header segment's third word, then the word at
// offset 20 of a register-info segment, then the same word of a register-info section. All are
// relative to the base, and a header gp of 0 counts as absent.
TEST(ModuleLoader, GlobalPointerSources) {
    struct Case {
        const char* name;
        bool irxHeader;
        std::uint32_t headerGp;
        bool regInfoSegment;
        bool regInfoSection;
        std::uint32_t expected;  // relative to the base, 0 for none
    };
    const Case cases[] = {
        {"module header", true, 0x7FF0, true, true, 0x7FF0},
        {"register info segment when the header has none", true, 0, true, true, 0x1230},
        {"register info section last", false, 0, false, true, 0x4560},
        {"none", false, 0, false, false, 0},
    };
    for (const Case& c : cases) {
        elftest::Elf elf;
        elf.segments.push_back({1, 0, elftest::words({1, 2, 3, 4}), 0});
        if (c.irxHeader) elf.segments.push_back({0x70000080, 0, elftest::words({0, 0x8, c.headerGp}), 0});
        if (c.regInfoSegment) elf.segments.push_back({0x70000000, 0, elftest::words({0, 0, 0, 0, 0, 0x1230}), 0});
        if (c.regInfoSection) elf.sections.push_back({0x70000006, 0, 0, elftest::words({0, 0, 0, 0, 0, 0x4560})});
        IopMemory memory;
        const LoadResult r = IopModuleLoader::load(elf.build(), memory, 0x3000);
        ASSERT_EQ(r.status, LoadStatus::Loaded);
        EXPECT_EQ(r.gp, c.expected == 0 ? 0 : 0x3000 + c.expected) << c.name;
        // The header's second word, 0x8, moves the entry to base + 8; without a header the entry
        // is the base.
        EXPECT_EQ(r.entry, c.irxHeader ? 0x3008u : 0x3000u) << c.name;
    }
}

// In-memory IopHost: files keyed by path, name-to-path mappings, 0x20000 bytes of guest memory,
// and counters that check each opened file is closed. Only the most recently opened file is
// tracked.
class FakeHost : public plx::iop::IopHost {
public:
    std::map<std::string, Bytes> files;
    std::map<std::string, std::string> paths;
    Bytes guest = Bytes(0x20000, 0);
    // When nonzero, this value is reported as the file size instead of the real one.
    std::uint64_t reportedSizeOverride = 0;
    // When set, every read returns one byte fewer than it could.
    bool shortRead = false;
    int opened = 0, closed = 0;

    bool readGuestMemory(std::uint32_t address, void* destination, std::size_t length) override {
        // The bounds are compared against the remaining space instead of forming address + length,
        // which cannot overflow.
        if (address > guest.size() || length > guest.size() - address) return false;
        std::memcpy(destination, guest.data() + address, length);
        return true;
    }
    std::string resolveHostPath(const std::string& name) override {
        auto it = paths.find(name);
        return it == paths.end() ? "" : it->second;
    }
    FileHandle openHostFile(const std::string& path) override {
        auto it = files.find(path);
        // A missing file gets handle 0; an opened file gets a fixed nonzero handle.
        if (it == files.end()) return 0;
        open = &it->second;
        ++opened;
        return 7;
    }
    bool hostFileSize(FileHandle, std::uint64_t& size) override {
        size = reportedSizeOverride != 0 ? reportedSizeOverride : open->size();
        return true;
    }
    bool readHostFile(FileHandle, std::uint64_t offset, void* destination, std::size_t length,
                      std::size_t& read) override {
        read = std::min<std::size_t>(length, open->size() - offset) - (shortRead ? 1 : 0);
        std::memcpy(destination, open->data() + offset, read);
        return true;
    }
    void closeHostFile(FileHandle) override { ++closed; }

private:
    Bytes* open = nullptr;
};

// readWholeHostFile resolves the name through resolveHostPath and opens the name itself when no
// mapping exists. A missing or empty file, a reported size of 0x4000001 and a short read all fail,
// and every file it opened is closed again.
TEST(ModuleLoader, ReadsModulesThroughTheHost) {
    const Bytes irx = readFile(kFixtures / "jumps.irx");
    FakeHost host;
    host.files["host:/modules/JUMPS.IRX"] = irx;
    host.files["plain.irx"] = Bytes{1, 2, 3};
    host.files["empty.irx"] = Bytes{};
    host.paths["JUMPS"] = "host:/modules/JUMPS.IRX";
    Bytes out;
    EXPECT_TRUE(IopModuleLoader::readWholeHostFile(host, "JUMPS", out));
    EXPECT_EQ(out, irx);
    EXPECT_TRUE(IopModuleLoader::readWholeHostFile(host, "plain.irx", out));  // no mapping: the name itself
    EXPECT_EQ(out, (Bytes{1, 2, 3}));
    EXPECT_FALSE(IopModuleLoader::readWholeHostFile(host, "missing.irx", out));
    EXPECT_FALSE(IopModuleLoader::readWholeHostFile(host, "empty.irx", out));
    host.reportedSizeOverride = 0x4000001;
    EXPECT_FALSE(IopModuleLoader::readWholeHostFile(host, "plain.irx", out));
    host.reportedSizeOverride = 0;
    host.shortRead = true;
    EXPECT_FALSE(IopModuleLoader::readWholeHostFile(host, "plain.irx", out));
    EXPECT_EQ(host.opened, host.closed);

    // An ELF image in guest memory is copied exactly as far as its own headers reach.
    std::memcpy(host.guest.data() + 0x1000, irx.data(), irx.size());
    std::fill(host.guest.begin() + 0x1000 + irx.size(), host.guest.end(), 0xEE);
    EXPECT_TRUE(IopModuleLoader::readElfFromGuest(host, 0x1000, out));
    EXPECT_EQ(out, irx);
    EXPECT_FALSE(IopModuleLoader::readElfFromGuest(host, 0x1001, out));   // not an ELF there
    EXPECT_FALSE(IopModuleLoader::readElfFromGuest(host, 0x1FFF0, out));  // header beyond guest memory
}

}  // namespace
