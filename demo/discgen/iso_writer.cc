/*
 * Writes an ISO 9660 image from a list of entries. It builds a directory tree from the entries'
 * slash-separated paths, then fixes every sector before writing anything: 16 empty system sectors,
 * then the primary descriptor and the terminator. Next come the little-endian and big-endian path
 * tables, then the directory extents in path-table order, then the file data sorted by path.
 * Directory sizes come from a pass with zero file extents. Each file's bytes come from its
 * `produce` callback, are hashed with SHA-256 and are reported through `written`.
 */
#include "demo/discgen/iso_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>

#include "sha256/sha256.h"

namespace verdax::demo {

namespace {

constexpr std::uint32_t sector = 2048;
// 2004-01-01 12:00:00 UTC, in the two forms the format uses.
constexpr std::uint8_t recordDate[7] = {104, 1, 1, 12, 0, 0, 0};
constexpr char volumeDate[] = "2004010112000000";

// `files` is keyed by the full identifier, so iterating the map yields records in identifier
// order; `number`, `extent` and `length` are filled in by writeIso.
struct Dir {
    std::string name;
    Dir* parent = nullptr;
    std::map<std::string, Dir> dirs;
    std::map<std::string, const IsoEntry*> files;  // by identifier "NAME.EXT;1"
    std::uint16_t number = 0;                      // position in the path table, from 1
    std::uint32_t extent = 0;
    std::uint32_t length = 0;
};

// Both-byte-order fields: the little-endian copy comes first, then the big-endian copy (4 bytes
// here, 8 in both32).
void both16(std::string& out, std::size_t at, std::uint16_t v) {
    out[at] = char(v), out[at + 1] = char(v >> 8), out[at + 2] = char(v >> 8), out[at + 3] = char(v);
}
void both32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = char(v >> (8 * i)), out[at + 7 - i] = char(v >> (8 * i));
}
void le32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = char(v >> (8 * i));
}
void be32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + 3 - i] = char(v >> (8 * i));
}
// Truncates `value` to `width` and pads the rest with spaces.
void text(std::string& out, std::size_t at, std::size_t width, const std::string& value) {
    for (std::size_t i = 0; i < width; ++i) out[at + i] = i < value.size() ? value[i] : ' ';
}

// A record is 33 bytes plus the identifier, plus one pad byte when the identifier length is even,
// so the record length is always even. For example "A.;1" (4 characters) gives 38 bytes and "\0"
// gives 34.
std::string record(const std::string& identifier, std::uint32_t extent, std::uint32_t length, bool directory) {
    const std::size_t size = 33 + identifier.size() + (identifier.size() % 2 == 0 ? 1 : 0);
    std::string r(size, '\0');
    r[0] = char(size);
    both32(r, 2, extent);
    both32(r, 10, length);
    std::memcpy(r.data() + 18, recordDate, 7);
    r[25] = char(directory ? 2 : 0);
    both16(r, 28, 1);
    r[32] = char(identifier.size());
    std::memcpy(r.data() + 33, identifier.data(), identifier.size());
    return r;
}

// Records never cross a sector boundary: a record that does not fit starts the next sector.
std::string directoryExtent(const Dir& dir, std::uint32_t (*fileExtent)(const IsoEntry*, void*), void* context) {
    // Every directory starts with its self record "\0" and its parent record "\1"; the root has no
    // parent and points at itself.
    std::vector<std::string> records = {record(std::string(1, '\0'), dir.extent, dir.length, true),
                                        record(std::string(1, '\1'), dir.parent ? dir.parent->extent : dir.extent,
                                               dir.parent ? dir.parent->length : dir.length, true)};
    // Subdirectories and files go into one map so their records come out merged and sorted by
    // identifier.
    std::map<std::string, std::string> children;
    for (const auto& [name, child] : dir.dirs) children[name] = record(name, child.extent, child.length, true);
    for (const auto& [identifier, entry] : dir.files)
        children[identifier] = record(identifier, fileExtent(entry, context), std::uint32_t(entry->size), false);
    for (auto& [identifier, r] : children) records.push_back(std::move(r));
    std::string out;
    for (const auto& r : records) {
        // Example: with 2030 bytes written, a 38-byte record would end at byte 2067 in the next
        // sector. So the output is first padded to 2048 and the record starts the new sector.
        if (out.size() / sector != (out.size() + r.size() - 1) / sector) out.resize((out.size() / sector + 1) * sector);
        out += r;
    }
    out.resize((out.size() + sector - 1) / sector * sector, '\0');
    return out;
}

// Each entry is 8 bytes plus the identifier, padded to even length. The root's identifier is a
// single zero byte, and its parent number is 1 (itself).
std::string pathTable(const std::vector<Dir*>& order, bool bigEndian) {
    std::string out;
    for (const Dir* dir : order) {
        const std::string id = dir->parent ? dir->name : std::string(1, '\0');
        std::string e(8 + id.size() + id.size() % 2, '\0');
        e[0] = char(id.size());
        bigEndian ? be32(e, 2, dir->extent) : le32(e, 2, dir->extent);
        const std::uint16_t parent = dir->parent ? dir->parent->number : 1;
        e[6] = char(bigEndian ? parent >> 8 : parent);
        e[7] = char(bigEndian ? parent : parent >> 8);
        std::memcpy(e.data() + 8, id.data(), id.size());
        out += e;
    }
    return out;
}

// Rounds up to whole sectors: 0 bytes gives 0 sectors and 2049 gives 2.
std::uint32_t sectorsFor(std::uint64_t bytes) { return std::uint32_t((bytes + sector - 1) / sector); }

}  // namespace

bool writeIso(const std::filesystem::path& image, const std::string& volumeId, const std::vector<IsoEntry>& entries,
              const std::function<void(const IsoEntry&, const std::string&)>& written, std::string& error) {
    Dir root;
    for (const IsoEntry& entry : entries) {
        Dir* dir = &root;
        std::string rest = entry.path;
        // Each component before a slash becomes a nested directory, created on first use. For
        // example "MODULES/LIBSD.IRX" files "LIBSD.IRX;1" under MODULES, and "DUMMY" becomes
        // "DUMMY.;1".
        for (auto slash = rest.find('/'); slash != std::string::npos; slash = rest.find('/')) {
            Dir& child = dir->dirs[rest.substr(0, slash)];
            child.name = rest.substr(0, slash);
            child.parent = dir;
            dir = &child;
            rest = rest.substr(slash + 1);
        }
        if (rest.find('.') == std::string::npos) rest += '.';
        dir->files[rest + ";1"] = &entry;
    }

    // Path table order: by level, then by parent, then by name.
    std::vector<Dir*> order = {&root};
    // Children are appended while the index walks forward, giving breadth-first order. The
    // pointers stay valid because the maps no longer change.
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i]->number = std::uint16_t(i + 1);
        for (auto& [name, child] : order[i]->dirs) order.push_back(&child);
    }
    // Path table entries depend only on names, so the table's size is known before any extent is
    // assigned.
    const std::uint32_t tableSize = std::uint32_t(pathTable(order, false).size());
    const std::uint32_t tableSectors = sectorsFor(tableSize);

    // Directory lengths depend only on the records, so a first pass with zero extents sizes them.
    auto noExtent = [](const IsoEntry*, void*) -> std::uint32_t { return 0; };
    // Sectors 0–15 are the system area, 16 the descriptor and 17 the terminator; the two path
    // tables follow from sector 18.
    std::uint32_t next = 18 + 2 * tableSectors;
    for (Dir* dir : order) {
        dir->length = std::uint32_t(directoryExtent(*dir, noExtent, nullptr).size());
        dir->extent = next;
        next += dir->length / sector;
    }
    std::map<const IsoEntry*, std::uint32_t> fileExtents;
    std::vector<const IsoEntry*> byPath;
    for (const IsoEntry& entry : entries) byPath.push_back(&entry);
    // File data is laid out in path order, whatever order `entries` arrives in.
    std::sort(byPath.begin(), byPath.end(), [](auto* a, auto* b) { return a->path < b->path; });
    for (const IsoEntry* entry : byPath) {
        fileExtents[entry] = next;
        next += sectorsFor(entry->size);
    }
    const std::uint32_t volumeSectors = next;

    std::ofstream out(image, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = "cannot write " + image.string();
        return false;
    }
    out.write(std::string(16 * sector, '\0').data(), 16 * sector);

    std::string pvd(sector, '\0');
    pvd[0] = 1;
    std::memcpy(pvd.data() + 1, "CD001", 5);
    pvd[6] = 1;
    text(pvd, 8, 32, "PLAYSTATION");
    text(pvd, 40, 32, volumeId);
    // Offsets 80–132 hold the volume size in sectors, the set size, the sequence number, the block
    // size and the path table size. Offsets 140 and 148 hold the locations of the little-endian
    // and big-endian tables.
    both32(pvd, 80, volumeSectors);
    both16(pvd, 120, 1);
    both16(pvd, 124, 1);
    both16(pvd, 128, sector);
    both32(pvd, 132, tableSize);
    le32(pvd, 140, 18);
    be32(pvd, 148, 18 + tableSectors);
    const std::string rootRecord = record(std::string(1, '\0'), root.extent, root.length, true);
    std::memcpy(pvd.data() + 156, rootRecord.data(), rootRecord.size());
    text(pvd, 190, 128, "");
    text(pvd, 318, 128, "VERDAX DEMO");
    text(pvd, 446, 128, "");
    text(pvd, 574, 128, "DEMO_DISCGEN");
    text(pvd, 702, 37 * 3, "");
    // 813 and 830 hold the creation and modification times; 847 and 864 are filled with '0'
    // digits. Byte 881 is the file structure version.
    for (std::size_t at : {813u, 830u}) std::memcpy(pvd.data() + at, volumeDate, 16);
    for (std::size_t at : {847u, 864u}) std::memset(pvd.data() + at, '0', 16);
    pvd[881] = 1;
    out.write(pvd.data(), sector);

    std::string terminator(sector, '\0');
    terminator[0] = char(255);
    std::memcpy(terminator.data() + 1, "CD001", 5);
    terminator[6] = 1;
    out.write(terminator.data(), sector);

    for (bool bigEndian : {false, true}) {
        std::string table = pathTable(order, bigEndian);
        table.resize(std::size_t(tableSectors) * sector, '\0');
        out.write(table.data(), std::streamsize(table.size()));
    }
    // Every entry was given an extent above, so the lookup always finds it.
    auto extentOf = [](const IsoEntry* entry, void* context) {
        return (*static_cast<std::map<const IsoEntry*, std::uint32_t>*>(context))[entry];
    };
    for (const Dir* dir : order) {
        const std::string extent = directoryExtent(*dir, extentOf, &fileExtents);
        out.write(extent.data(), std::streamsize(extent.size()));
    }

    // Files are written in the same order their extents were assigned, so the stream position
    // matches `fileExtents`.
    for (const IsoEntry* entry : byPath) {
        Sha256 digest;
        std::uint64_t count = 0;
        entry->produce([&](const char* data, std::size_t size) {
            digest.update(data, size);
            out.write(data, std::streamsize(size));
            count += size;
        });
        // A producer that yields more or fewer bytes than it declared aborts the write with an
        // error.
        if (count != entry->size) {
            error = entry->path + ": produced " + std::to_string(count) + " bytes instead of " +
                std::to_string(entry->size);
            return false;
        }
        const std::uint64_t padding = std::uint64_t(sectorsFor(entry->size)) * sector - entry->size;
        out.write(std::string(padding, '\0').data(), std::streamsize(padding));
        // The digest covers exactly the produced bytes, not the sector padding.
        if (written) written(*entry, digest.hexDigest());
    }
    out.close();
    if (!out) {
        error = "cannot write " + image.string();
        return false;
    }
    return true;
}

}  // namespace verdax::demo
