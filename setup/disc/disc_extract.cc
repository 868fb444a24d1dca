#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include "setup/disc/disc.h"
#include "setup/files/utf8_path.h"
#include "setup/files/background_sha256.h"
#include "setup/files/utf8_path.h"

namespace verdax::setup {

namespace fs = std::filesystem;

// Every file goes through "<target>.part" and is renamed only once its digest matched, so an
// interruption leaves complete, verified files under their final names and at most one ".part".
bool extractDisc(IsoImage& image, const DiscSpec& disc, const fs::path& destination, const ExtractCallback& progress,
                 std::string& error) {
    ExtractProgress state;
    for (const DiscFile& row : discFiles(disc)) state.totalBytes += row.size;
    // Each chunk is hashed on another thread while this one writes it and reads the next: the copy
    // is bound by the slower of the two instead of their sum. The progress callback stays here.
    BackgroundSha256 digest(std::size_t(readChunkSectors) * sectorSize);

    for (const DiscFile& row : discFiles(disc)) {
        const IsoFile* source = image.find(row.path);
        if (!source || source->size != row.size) {
            error = std::string(row.path) + " is missing from the disc image";
            return false;
        }
        const fs::path target = destination / fs::path(row.path);
        state.file = row.path;

        std::error_code ec;
        if (fs::exists(target, ec) && fs::file_size(target, ec) == row.size && !ec &&
            sha256File(target) == row.sha256) {
            state.doneBytes += row.size;
            if (progress && !progress(state)) {
                error = "cancelled";
                return false;
            }
            continue;
        }

        fs::create_directories(target.parent_path(), ec);
        const fs::path part = fromUtf8(utf8(target) + ".part");
        std::ofstream out(part, std::ios::out | std::ios::binary | std::ios::trunc);
        if (!out.is_open()) {
            error = "cannot write " + utf8(part);
            return false;
        }
        bool writeFailed = !digest.start();
        std::string readError;
        const bool readOk = !writeFailed &&
            image.read(
                *source,
                [&](const std::uint8_t* data, std::uint64_t size) {
                    // The image refills its buffer with the next chunk while this one may still be hashed.
                    std::vector<std::uint8_t>& chunk = digest.nextBuffer();
                    chunk.assign(data, data + size);
                    digest.hash(chunk.size());
                    if (!out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(size))) {
                        writeFailed = true;
                        return false;
                    }
                    state.doneBytes += size;
                    return progress ? progress(state) : true;
                },
                readError);
        out.close();
        if (out.fail()) writeFailed = true;
        if (writeFailed) {
            fs::remove(part, ec);
            error = "cannot write " + utf8(part) + " (disk full?)";
            return false;
        }
        if (!readOk) {
            fs::remove(part, ec);
            error = readError;
            return false;
        }
        if (digest.hexDigest() != row.sha256) {
            fs::remove(part, ec);
            error = std::string(row.path) + " has the wrong checksum: the disc image is damaged or modified";
            return false;
        }
        fs::rename(part, target, ec);
        if (ec) {
            error = "cannot rename " + utf8(part) + ": " + ec.message();
            fs::remove(part, ec);
            return false;
        }
    }
    return true;
}

}  // namespace verdax::setup
