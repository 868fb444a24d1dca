/*
 * Reads an ISO 9660 disc image. open checks the primary volume descriptor and walks the directory
 * tree from the root record into a flat list of files, each with its start sector and size, sorted
 * by path. read streams one file to a sink in chunks of whole sectors. readSectors is the only
 * place bytes come from the stream, and it refuses any range past the image size measured at open.
 * walked_ and directoryBytes_ bound the walk and are reset after it; close clears them and the
 * file list, so a failed open leaves an empty image.
 */
#include "setup/disc/iso_image.h"
#include "setup/files/utf8_path.h"

#include <algorithm>
#include <system_error>

#include "setup/files/utf8_path.h"

namespace verdax::setup {

namespace {

// Reads the little-endian half of an ISO 9660 both-endian 32-bit field.
std::uint32_t le32(const std::uint8_t* bytes) {
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
        std::uint32_t(bytes[3]) << 24;
}

// "readme.txt;1" -> "README.TXT", "ABC.;1" -> "ABC".
std::string normaliseName(const std::uint8_t* raw, std::size_t length) {
    // Drops the ";1" version suffix, then the trailing dot of an extensionless name, then
    // upper-cases ASCII letters.
    std::string name(reinterpret_cast<const char*>(raw), length);
    if (auto semicolon = name.find(';'); semicolon != std::string::npos) name.resize(semicolon);
    if (!name.empty() && name.back() == '.') name.pop_back();
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return name;
}

}  // namespace

bool IsoImage::open(const std::filesystem::path& path, std::string& error) {
    // Any image already open is discarded first.
    close();
    // A pipe or a device would block the open or never end; only a file of known size is an image.
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    // A failed status call does not refuse here; the open and file_size checks that follow decide.
    if (!ec && !std::filesystem::is_regular_file(status)) {
        error = utf8(path) + " is not a regular file";
        return false;
    }
    stream_.open(path, std::ios::in | std::ios::binary);
    if (!stream_.is_open()) {
        error = "cannot open " + utf8(path);
        return false;
    }
    imageSize = std::filesystem::file_size(path, ec);
    if (ec) {
        close();
        error = "cannot read the size of " + utf8(path);
        return false;
    }
    std::vector<std::uint8_t> descriptor;
    std::string inner;
    if (!readSectors(primaryDescriptorSector, 1, descriptor, inner)) {
        close();
        error = "not a disc image (" + inner + ")";
        return false;
    }
    static const char identifier[] = "CD001";
    // A primary volume descriptor has type byte 1 followed by the standard identifier "CD001".
    if (descriptor[0] != 1 || !std::equal(identifier, identifier + 5, descriptor.begin() + 1)) {
        close();
        error = "not an ISO 9660 disc image (no primary volume descriptor)";
        return false;
    }
    // The root directory record sits at byte 156 of the descriptor, with its extent sector at +2
    // and its length at +10.
    const std::uint8_t* root = descriptor.data() + 156;
    if (!walk(le32(root + 2), le32(root + 10), std::string(), 0, error)) {
        close();
        return false;
    }
    walked_.clear();
    directoryBytes_ = 0;
    // The list is sorted, but find still scans it linearly.
    std::sort(files.begin(), files.end(), [](const IsoFile& a, const IsoFile& b) { return a.path < b.path; });
    return true;
}

// Matches the normalised path exactly, so callers pass upper-case, slash-separated paths without a
// version suffix.
const IsoFile* IsoImage::find(const std::string& path) const {
    for (const auto& file : files)
        if (file.path == path) return &file;
    return nullptr;
}

bool IsoImage::read(const IsoFile& file, const IsoSink& sink, std::string& error) {
    // A zero-size file never calls the sink.
    if (file.size == 0) return true;
    std::uint64_t remaining = file.size;
    std::uint32_t next = file.sector;
    std::vector<std::uint8_t> buffer;
    for (;;) {
        // Rounds up to whole sectors: 2.5 sectors remaining need 3, capped at readChunkSectors per
        // read.
        const std::uint64_t neededSectors = (remaining + sectorSize - 1) / sectorSize;
        const auto chunk = std::uint32_t(std::min<std::uint64_t>(readChunkSectors, neededSectors));
        if (!readSectors(next, chunk, buffer, error)) return false;
        // The last chunk is trimmed so the sector padding past the file's end is not passed on.
        const std::uint64_t passed = std::min<std::uint64_t>(buffer.size(), remaining);
        if (!sink(buffer.data(), passed)) {
            error = "cancelled";
            return false;
        }
        // Finishing here, before next is advanced, keeps the loop from reading past the file.
        if (passed == remaining) return true;
        next += chunk;
        remaining -= passed;
    }
}

bool IsoImage::readSectors(std::uint32_t first, std::uint32_t count, std::vector<std::uint8_t>& buffer,
                           std::string& error) {
    const std::uint64_t position = std::uint64_t(first) * sectorSize;
    const std::uint64_t length = std::uint64_t(count) * sectorSize;
    // The arithmetic is 64-bit, so large sector numbers cannot wrap past this bounds check.
    if (imageSize < position + length) {
        error = "image is truncated (sector " + std::to_string(first) + " is past the end)";
        return false;
    }
    buffer.assign(length, 0);
    // Clears the eof or fail state left by an earlier read, which would otherwise make the seek
    // fail.
    stream_.clear();
    stream_.seekg(std::streamoff(position));
    stream_.read(reinterpret_cast<char*>(buffer.data()), std::streamsize(length));
    if (stream_.fail() || stream_.bad()) {
        error = "read error at sector " + std::to_string(first);
        return false;
    }
    return true;
}

void IsoImage::close() {
    if (stream_.is_open()) stream_.close();
    stream_.clear();
    files.clear();
    walked_.clear();
    directoryBytes_ = 0;
}

bool IsoImage::walk(std::uint32_t sector, std::uint32_t length, const std::string& prefix, int depth,
                    std::string& error) {
    if (depth > maxDirectoryDepth) {
        error = "directory tree too deep (corrupt image?)";
        return false;
    }
    // A nonempty extent visited a second time means the tree loops; empty directories are not
    // recorded.
    if (length > 0 && !walked_.insert(sector).second) {
        error = "directory loops back on itself (corrupt image?)";
        return false;
    }
    if (length > maxDirectoryBytes) {
        error = "corrupt directory record";
        return false;
    }
    // The byte total is summed over the whole tree, so many small directories are capped as well
    // as one large one.
    directoryBytes_ += length;
    if (directoryBytes_ > maxDirectoryTreeBytes) {
        error = "directory tree too large (corrupt image?)";
        return false;
    }
    std::vector<std::uint8_t> extent;
    if (!readSectors(sector, std::uint32_t((std::uint64_t(length) + sectorSize - 1) / sectorSize), extent, error))
        return false;
    std::uint64_t offset = 0;
    while (offset < length) {
        const std::uint8_t recordLength = extent[offset];
        // Records never cross a sector boundary; a zero length byte pads the rest of the sector,
        // so the walk jumps to the start of the next sector.
        if (recordLength == 0) {
            offset = (offset / sectorSize + 1) * sectorSize;
            continue;
        }
        // 34 is the 33 fixed bytes of a record plus at least one byte of name.
        if (recordLength < 34 || offset + recordLength > extent.size()) {
            error = "corrupt directory record";
            return false;
        }
        const std::uint8_t* record = extent.data() + offset;
        const std::uint8_t nameLength = record[32];
        if (recordLength < nameLength + 33) {
            error = "corrupt directory record name";
            return false;
        }
        offset += recordLength;
        // A one-byte name of 0 is the directory itself and 1 is its parent; both are skipped to
        // avoid walking in circles.
        if (nameLength == 1 && record[33] <= 1) continue;  // the directory itself and its parent
        const std::string name = normaliseName(record + 33, nameLength);
        std::string path = prefix.empty() ? name : prefix + "/" + name;
        // Flag bit 2 marks a subdirectory, which is walked one level deeper under this path.
        if (record[25] & 2) {
            if (!walk(le32(record + 2), le32(record + 10), path, depth + 1, error)) return false;
        } else {
            files.push_back(IsoFile{std::move(path), le32(record + 2), le32(record + 10)});
        }
    }
    return true;
}

}  // namespace verdax::setup
