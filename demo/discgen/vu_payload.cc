/*
 * Builds the VU microcode tail that follows the code of the executable and the overlay, and writes
 * the port's VU release tables that locate each lifted function's bytes in those files. buildTail
 * lays out one file's tail and stores equal upload bytes once; tailOf caches both tails for the
 * program's life. withVuTail and writeVuReleaseData read the same cached tails, so the file
 * offsets in the tables match the bytes streamed to the disc. writeVuReleaseData needs the digests
 * gathered while the ISO was written, derives each file's tail position from its size, then
 * replays every row's uploads to hash the checked ranges.
 */
#include "demo/discgen/vu_payload.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>

#include "runtime/ps2_vu1_lift.h"
#include "sha256/sha256.h"

namespace verdax::demo {

namespace {

using vu::DemoImage;
using vu::DemoSegment;
using vu::VuDemo;
using vu::VuFile;
using Bytes = std::vector<uint8_t>;

// Little-endian, lowest byte first, matching the tail's word layout; put64 writes the low word
// before the high word.
void put32(std::string& out, uint32_t value) {
    for (int b = 0; b < 4; ++b) out += static_cast<char>(value >> (8 * b));
}

void put64(std::string& out, uint64_t value) {
    put32(out, static_cast<uint32_t>(value));
    put32(out, static_cast<uint32_t>(value >> 32));
}

// One file's complete tail; offsets lets the range tables find where any upload's bytes were
// stored, and one entry serves every upload with equal bytes.
struct Tail {
    std::string bytes;
    std::map<Bytes, uint32_t> offsets;  // upload bytes -> their offset from the tail's start
};

Tail buildTail(VuFile file) {
    const VuDemo& demo = vu::vuDemo();
    std::vector<const DemoImage*> images;
    std::size_t uploads = 0;
    for (const DemoImage& image : demo.images)
        if (image.file == file) {
            images.push_back(&image);
            uploads += image.packets.size();
        }
    Tail tail;
    std::string directory = "VUMC";
    put32(directory, 1);
    put32(directory, static_cast<uint32_t>(images.size()));
    put32(directory, static_cast<uint32_t>(uploads));
    // Blobs start after the 16-byte header, 32 bytes per image and 16 per upload, all counted
    // beforehand: with 2 images and 3 uploads the first blob sits at 16 + 64 + 48 = 128. Each term
    // is a multiple of 16, so every blob stays 16-byte aligned.
    uint32_t next = static_cast<uint32_t>(16 + 32 * images.size() + 16 * uploads);
    std::string blobs;
    std::string uploadRecords;
    uint32_t firstUpload = 0;
    for (const DemoImage* image : images) {
        put32(directory, image->vu0 ? 0 : 1);
        // Index of this image's first record in the upload list, counted across the earlier images
        // of this file.
        put32(directory, firstUpload);
        put32(directory, static_cast<uint32_t>(image->packets.size()));
        put32(directory, 0);
        put64(directory, image->tag);
        put64(directory, 0);
        firstUpload += static_cast<uint32_t>(image->packets.size());
        for (const vu::Packet& packet : image->packets) {
            // Equal upload bytes keep the offset of their first copy; only new bytes are appended.
            auto [found, added] = tail.offsets.emplace(packet.bytes, next);
            if (added) {
                blobs.append(packet.bytes.begin(), packet.bytes.end());
                // Pads to the next 16-byte boundary, so a 20-byte upload at 128 takes 32 bytes and
                // the next new one starts at 160.
                blobs.resize((blobs.size() + 15) / 16 * 16, '\0');
                next = static_cast<uint32_t>(16 + 32 * images.size() + 16 * uploads + blobs.size());
            }
            put32(uploadRecords, packet.address);
            put32(uploadRecords, static_cast<uint32_t>(packet.bytes.size()));
            put32(uploadRecords, found->second);
            put32(uploadRecords, 0);
        }
    }
    // The sections follow the order the header describes: directory with image records, then
    // upload records, then blobs.
    tail.bytes = directory + uploadRecords + blobs;
    return tail;
}

// Both tails are built once, on the first call, and live until exit; withVuTail keeps a reference
// to one, which depends on that lifetime.
const Tail& tailOf(VuFile file) {
    static const Tail executable = buildTail(VuFile::Executable);
    static const Tail overlay = buildTail(VuFile::Overlay);
    return file == VuFile::Executable ? executable : overlay;
}

std::string hex(const char* format, unsigned long long value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string sha256(const uint8_t* data, std::size_t size) {
    Sha256 sha;
    sha.update(data, size);
    return sha.hexDigest();
}

struct FileFacts {
    uint64_t tailBase = 0;
    std::string digest;
};

// The rows of one range table and their pieces, with the digests the port's loader must find: it fills
// the images row by row, so a row's digest covers what its own and the earlier rows of its image put there.
struct RangeTables {
    std::string ranges, pieces;
};

RangeTables rangeTables(const VuDemo& demo, const std::vector<const DemoSegment*>& rows, bool ownBytes,
                        const std::map<VuFile, FileFacts>& files) {
    RangeTables out;
    // Rows with the same key fill one accumulated image; the mask marks bytes already set, so a
    // later upload writing a different value there is caught.
    std::map<std::string, std::pair<Bytes, Bytes>> images;  // key -> image, mask
    for (const DemoSegment* row : rows) {
        const DemoImage& image = demo.image(row->image);
        const std::size_t size = image.vu0 ? vu::kVu0ImageSize : vu::kVu1ImageSize;
        const std::string key = vu::rowKey(demo, *row);
        auto& [shared, mask] = images.try_emplace(key, Bytes(size, 0), Bytes(size, 0)).first->second;
        Bytes own(size, 0);
        for (std::size_t index : row->pieces) {
            const vu::Packet& packet = image.packets.at(index);
            const FileFacts& facts = files.at(image.file);
            // The piece's position in the disc file: where the tail begins plus the stored blob's
            // offset inside the tail.
            const uint64_t fileOffset = facts.tailBase + tailOf(image.file).offsets.at(packet.bytes);
            out.pieces += row->label + " " + hex("0x%04llx", packet.address) + " " + hex("0x%llx", fileOffset) + " " +
                std::to_string(packet.bytes.size()) + (image.file == VuFile::Overlay ? " ZID_00.IRU\n" : " \"\"\n");
            for (std::size_t i = 0; i < packet.bytes.size(); ++i) {
                const std::size_t at = packet.address + i;
                // The logic_error is not caught in this file; it leaves writeVuReleaseData as an
                // exception rather than an error string.
                if (mask[at] && shared[at] != packet.bytes[i])
                    throw std::logic_error("demo VU uploads disagree under " + row->label);
                shared[at] = own[at] = packet.bytes[i];
                mask[at] = 1;
            }
        }
        // VU1 rows hash the image as filled by every earlier row of the same key plus this one,
        // VU0 rows only their own pieces. The range runs from entry through the 8-byte pair at
        // last, so entry 0x0000 and last 0x0010 hash 24 bytes.
        const Bytes& checked = ownBytes ? own : shared;
        out.ranges += key + " " + hex("0x%04llx", row->entry) + " " + hex("0x%04llx", row->last) + " " + row->label +
            " " + sha256(checked.data() + row->entry, row->last + 8 - row->entry) + "\n";
    }
    return out;
}

const char kNote[] =
    "# Written by demo_discgen for the demo disc (demo/vu); a release for the real disc replaces the rows.\n";

// Closing before the check makes a failed flush report the path too.
bool writeTable(const std::filesystem::path& path, const std::string& text, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        error = "cannot write " + path.string();
        return false;
    }
    std::printf("%s\n", path.string().c_str());
    return true;
}

}  // namespace

std::string vuTail(VuFile file) { return tailOf(file).bytes; }

IsoEntry withVuTail(IsoEntry code, VuFile file) {
    const std::string& tail = tailOf(file).bytes;
    // Rounds the code size up to 16: 1000 bytes puts the tail at 1008 after 8 zero bytes, and an
    // already aligned size adds no padding.
    const std::uint64_t base = (code.size + 15) / 16 * 16;
    const std::uint64_t codeSize = code.size;
    // The code's producer is moved into the lambda; the tail is referenced, not copied, since
    // tailOf's statics outlive any entry.
    auto produce = [produceCode = std::move(code.produce), codeSize, base, &tail](const ByteSink& sink) {
        produceCode(sink);
        const std::string padding(base - codeSize, '\0');
        if (!padding.empty()) sink(padding.data(), padding.size());
        sink(tail.data(), tail.size());
    };
    return IsoEntry{code.path, base + tail.size(), std::move(produce)};
}

bool writeVuReleaseData(const DemoDisc& disc, const std::vector<std::string>& digests,
                        const std::filesystem::path& dataDir, std::string& error) {
    if (disc.folder != "verdax") return true;
    std::map<VuFile, FileFacts> files;
    for (std::size_t i = 0; i < disc.files.size(); ++i) {
        const IsoEntry& entry = disc.files[i];
        const VuFile file = entry.path == "ZID_00.IRU" ? VuFile::Overlay : VuFile::Executable;
        if (entry.path != "ZID_00.IRU" && entry.path != "SLES_000.01") continue;
        // The tail's position is the file size minus the tail's size, which equals base in
        // withVuTail only when the entry was built by it for the same file kind.
        files[file] = {entry.size - tailOf(file).bytes.size(), digests[i]};
    }
    // Both files are required, since every piece row and the constants row refer to their offsets
    // and digests.
    if (files.size() != 2) {
        error = "the disc " + disc.folder + " lacks SLES_000.01 or ZID_00.IRU";
        return false;
    }

    const VuDemo& demo = vu::vuDemo();
    std::vector<const DemoSegment*> vu1Rows, vu0Rows;
    std::string segments;
    for (const DemoSegment& row : demo.vu1) {
        vu1Rows.push_back(&row);
        segments += vu::rowKey(demo, row) + " " + hex("0x%04llx", row.entry) + " " + hex("0x%04llx", row.last) + " " +
            row.label + "\n";
    }
    // Flush rows follow the VU1 segments in the same pass, so they share its accumulated images
    // but get no row in vu1_segments.table.
    for (const DemoSegment& row : demo.flush) vu1Rows.push_back(&row);
    for (const DemoSegment& row : demo.vu0) vu0Rows.push_back(&row);
    const RangeTables vu1 = rangeTables(demo, vu1Rows, false, files);
    const RangeTables vu0 = rangeTables(demo, vu0Rows, true, files);

    std::string observed;
    for (const vu::Observation& seen : vu::observations(demo))
        observed += hex("0x%016llx", vl::imageHash(seen.image.data(), seen.image.size())) + " " +
            hex("0x%04llx", seen.pc) + " " + seen.label + "\n";

    const DemoImage& flushImage = demo.image(demo.flush.front().image);
    const Bytes flushBytes = vu::completeImage(flushImage);
    // Both flush functions must hash alike at the two addresses, because vu_constants.table
    // records a single footprint.
    const uint64_t flush = vl::footprintHash(flushBytes.data(), flushBytes.size(), 0x0220, 16);
    if (flush != vl::footprintHash(flushBytes.data(), flushBytes.size(), 0x0360, 16)) {
        error = "the two demo flush functions differ";
        return false;
    }
    const std::string constants = files.at(VuFile::Executable).digest + " " + files.at(VuFile::Overlay).digest + " " +
        vu::imageKey(flushImage) + " " + hex("0x%016llx", flush) + " " + hex("0x%016llx", vl::kFootprintBasis) + "\n";

    const std::string pieceColumns = "columns label:string image_offset:u32 file_offset:u32 length:u32 file:string\n";
    const std::pair<const char*, std::string> tables[] = {
        {"vu1_segments.table",
         std::string("# Release data: the VU1 segments the port lifts, in processing order: image key, entry and last\n"
                     "# pair pc, label (the generated function's name).\n") +
             kNote + "columns image_key:string entry:u32 last:u32 label:string\n" + segments},
        {"vu1_ranges.table",
         std::string("# Release data: the checked VU1 ranges, the segments and the two flush functions, with the\n"
                     "# SHA-256 of the image bytes from entry to last + 8 once their pieces are in place.\n") +
             kNote + "columns image_key:string entry:u32 last:u32 label:string digest:string\n" + vu1.ranges},
        {"vu1_range_pieces.table",
         std::string("# Release data: where the bytes of each VU1 range come from, grouped by range in range order:\n"
                     "# image offset, file offset, length and file (\"\" for the main executable).\n") +
             kNote + pieceColumns + vu1.pieces},
        {"vu0_ranges.table",
         std::string("# Release data: VU0_RANGES, each checked on its own bytes.\n") + kNote +
             "columns image_key:string entry:u32 last:u32 label:string digest:string\n" + vu0.ranges},
        {"vu0_range_pieces.table",
         std::string("# Release data: where the bytes of each VU0 range come from, as for VU1.\n") + kNote +
             pieceColumns + vu0.pieces},
        {"vu1_observed.table",
         std::string("# Release data: whole micro-memory hashes under which the game ran each lifted VU1 function.\n") +
             kNote + "columns hash:u64 pc:u32 label:string\n" + observed},
        {"vu_constants.table",
         std::string("# Release data: SHA-256 of the PAL executable and of ZID_00.IRU, the flush functions' image\n"
                     "# key and footprint hash, and the footprint hashes' FNV-1a offset basis (the runtime's).\n") +
             kNote +
             "columns executable_sha256:string overlay_sha256:string flush_image_key:string flush_footprint:u64 "
             "footprint_basis:u64\n" +
             constants},
    };
    // Tables are written in array order and the first failure stops the loop, leaving the earlier
    // tables in place.
    for (const auto& [name, text] : tables)
        if (!writeTable(dataDir / name, text, error)) return false;
    return true;
}

}  // namespace verdax::demo
