#include "demo/discgen/demo_disc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "demo/discgen/vu_payload.h"

namespace verdax::demo {

namespace {

constexpr std::uint64_t KiB = 1024;

std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ull;
    return hash;
}

// Fixed-seed pseudo-random bytes (splitmix64): the same on every run and machine.
void synthetic(std::uint64_t seed, std::uint64_t size, const ByteSink& sink) {
    std::vector<char> chunk(1 << 20);
    std::uint64_t state = seed;
    while (size > 0) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(size, chunk.size()));
        for (std::size_t i = 0; i < n; i += 8) {
            std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
            z ^= z >> 31;
            std::memcpy(chunk.data() + i, &z, std::min<std::size_t>(8, n - i));
        }
        sink(chunk.data(), n);
        size -= n;
    }
}

IsoEntry syntheticFile(const std::string& folder, const std::string& path, std::uint64_t size) {
    const std::uint64_t seed = fnv1a(folder + "/" + path);
    return IsoEntry{path, size, [seed, size](const ByteSink& sink) { synthetic(seed, size, sink); }};
}

IsoEntry textFile(const std::string& path, const std::string& content) {
    return IsoEntry{path, content.size(), [content](const ByteSink& sink) { sink(content.data(), content.size()); }};
}

// The boot configuration the console reads first.
IsoEntry systemCnf(const std::string& executable) {
    return textFile("SYSTEM.CNF", "BOOT2 = cdrom0:\\" + executable + ";1\r\nVER = 1.00\r\nVMODE = PAL\r\n");
}

// The expansion disc's game code: the files demo/game builds from the demo game's C sources (the main executable
// and the scene overlays), read whole. Empty for the base-game disc, whose code stays synthetic.
std::string gameCode(const std::string& folder, const std::string& name) {
    if (folder != "verdax") return {};
    const std::filesystem::path built = std::filesystem::path(VERDAX_DEMO_GAME_BIN) / name;
    std::ifstream in(built, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.empty() || in.bad()) {
        std::fprintf(stderr, "demo_discgen: cannot read %s\n", built.string().c_str());
        std::exit(1);
    }
    return bytes;
}

// The game code where the disc has it, else synthetic bytes of the given size.
IsoEntry gameFile(const std::string& folder, const std::string& path, std::uint64_t size) {
    const std::string code = gameCode(folder, path);
    return code.empty() ? syntheticFile(folder, path, size) : textFile(path, code);
}

// The expansion disc's main executable is the demo game's; the base-game disc's is a little-endian MIPS ELF header
// with one loadable segment covering the whole file, followed by synthetic code bytes.
IsoEntry mainExecutable(const std::string& folder, const std::string& path, std::uint64_t size) {
    if (const std::string code = gameCode(folder, path); !code.empty()) return textFile(path, code);
    const std::uint64_t seed = fnv1a(folder + "/" + path);
    return IsoEntry{path, size, [seed, size](const ByteSink& sink) {
                        std::string header(0x54, '\0');
                        const char ident[] = {0x7f, 'E', 'L', 'F', 1, 1, 1};
                        std::memcpy(header.data(), ident, sizeof ident);
                        auto put16 = [&](std::size_t at, std::uint16_t v) {
                            header[at] = char(v), header[at + 1] = char(v >> 8);
                        };
                        auto put32 = [&](std::size_t at, std::uint32_t v) {
                            for (int i = 0; i < 4; ++i) header[at + i] = char(v >> (8 * i));
                        };
                        put16(16, 2);  // executable
                        put16(18, 8);  // MIPS
                        put32(20, 1);
                        put32(24, 0x00100054);  // entry: the first byte after the headers
                        put32(28, 0x34);        // program headers
                        put16(40, 0x34);
                        put16(42, 0x20);
                        put16(44, 1);
                        put16(46, 0x28);
                        put32(0x34, 1);  // PT_LOAD of the whole file at 0x00100000
                        put32(0x38, 0);
                        put32(0x3c, 0x00100000);
                        put32(0x40, 0x00100000);
                        put32(0x44, std::uint32_t(size));
                        put32(0x48, std::uint32_t(size));
                        put32(0x4c, 7);
                        put32(0x50, 0x80);
                        sink(header.data(), header.size());
                        synthetic(seed, size - header.size(), sink);
                    }};
}

IsoEntry vuOverlay(const std::string& folder, std::uint64_t size) { return gameFile(folder, "ZID_00.IRU", size); }

// The expansion disc carries the IRX modules built from the demo's MIPS sources (demo/iop_modules), the
// files the IOP lifter's release rows describe; the other modules stay synthetic.
IsoEntry iopModule(const std::string& folder, const std::string& name, std::uint64_t size) {
    const std::filesystem::path built = std::filesystem::path(VERDAX_DEMO_IOP_MODULES) / name;
    if (folder != "verdax" || !std::filesystem::exists(built)) return syntheticFile(folder, "MODULES/" + name, size);
    std::ifstream in(built, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "demo_discgen: cannot read %s\n", built.string().c_str());
        std::exit(1);
    }
    return textFile("MODULES/" + name, bytes);
}

struct Sizes {
    std::uint64_t bgm, data, mov, se, voi;
};

// The files both discs share, in table order, up to (not including) the modules.
void addArchives(DemoDisc& disc, const Sizes& sizes) {
    const std::pair<const char*, std::uint64_t> archives[] = {
        {"LINKBGM", sizes.bgm}, {"LINKDATA", sizes.data}, {"LINKMOV", sizes.mov},
        {"LINKSE", sizes.se},   {"LINKVOI", sizes.voi},
    };
    for (const auto& [stem, size] : archives) {
        disc.files.push_back(syntheticFile(disc.folder, std::string(stem) + ".BIN", size));
        disc.files.push_back(syntheticFile(disc.folder, std::string(stem) + ".IDX", 2 * KiB + (size / 512) % 2000));
    }
}

void addModules(DemoDisc& disc, const std::vector<std::string>& names) {
    std::uint64_t size = 6 * KiB;
    for (const auto& name : names) {
        if (name == "IOPRP300.IMG")
            disc.files.push_back(syntheticFile(disc.folder, "MODULES/" + name, 40 * KiB + 123));
        else
            disc.files.push_back(iopModule(disc.folder, name, size + name.size() * 37));
        size += 1 * KiB + 300;
    }
}

DemoDisc expansion(const Sizes& sizes) {
    DemoDisc disc{"verdax", "Verdmoor Ascent (PAL)", "VERDMOOR_ASCENT", {}};
    disc.files.push_back(textFile("DUMMY.BIN", ""));
    addArchives(disc, sizes);
    addModules(disc,
               {"CDVDSTM.IRX", "DBCMAN.IRX", "DS2O_D.IRX", "IOPRP300.IMG", "ZADIDED.IRX", "LIBSD.IRX", "MCMAN.IRX",
                "MCSERV.IRX", "SDHD.IRX", "SIO2D.IRX", "SIO2MAN.IRX"});
    // The expansion's executable and opening overlay carry the VU microcode after their code (vu_payload.h).
    disc.files.push_back(withVuTail(vuOverlay(disc.folder, 96 * KiB + 16), vu::VuFile::Overlay));
    disc.files.push_back(gameFile(disc.folder, "OVL_01.BIN", 120 * KiB + 8));
    disc.files.push_back(gameFile(disc.folder, "OVL_02.BIN", 88 * KiB + 40));
    disc.files.push_back(syntheticFile(disc.folder, "RESOURCE.BIN", 300 * KiB + 5));
    disc.files.push_back(
        withVuTail(mainExecutable(disc.folder, "SLES_000.01", 640 * KiB + 12), vu::VuFile::Executable));
    disc.files.push_back(systemCnf("SLES_000.01"));
    return disc;
}

}  // namespace

std::vector<DemoDisc> demoDiscs() {
    std::vector<DemoDisc> discs;
    discs.push_back(expansion({180 * KiB + 1, 1200 * KiB + 7, 420 * KiB + 2048, 150 * KiB, 260 * KiB + 1}));

    DemoDisc base{"verd", "Verdmoor (PAL, for Carryover)", "VERDMOOR", {}};
    addArchives(base, {160 * KiB + 3, 900 * KiB + 1, 380 * KiB, 130 * KiB + 9, 220 * KiB});
    addModules(base,
               {"CDVDSTM.IRX", "DBCMAN.IRX", "DS2O_D.IRX", "IOPRP300.IMG", "ZADIDED.IRX", "ZADIDEDD.IRX", "LIBSD.IRX",
                "MCMAN.IRX", "MCSERV.IRX", "SDHD.IRX", "SIO2D.IRX", "SIO2MAN.IRX"});
    base.files.push_back(vuOverlay(base.folder, 80 * KiB + 48));
    base.files.push_back(syntheticFile(base.folder, "OVL_01.BIN", 100 * KiB + 4));
    base.files.push_back(syntheticFile(base.folder, "RESOURCE.BIN", 260 * KiB + 1));
    base.files.push_back(mainExecutable(base.folder, "SLES_000.02", 560 * KiB + 20));
    base.files.push_back(systemCnf("SLES_000.02"));
    discs.push_back(std::move(base));
    return discs;
}

DemoDisc largeDemoDisc(std::uint64_t totalMiB) {
    const std::uint64_t unit = totalMiB * 1024 * KiB / 20;  // the archives hold nearly everything
    DemoDisc disc = expansion({2 * unit + 1, 7 * unit + 3, 8 * unit + 5, unit + 7, 2 * unit + 11});
    disc.folder = "verdax-large";
    return disc;
}

}  // namespace verdax::demo
