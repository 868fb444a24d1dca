/*
 * Rebuilds micro-memory images from the executable and the single overlay file beside it, checking
 * SHA-256 digests at each step. loadBins first checks the executable's digest, then loads other
 * files lazily through fileOf and caches them. It copies each table row's pieces into the image
 * for the row's key, tracking filled bytes in a mask, and checks the row's digest. loadVu1Images
 * turns thrown errors into a false return.
 */
#include "vu1lift/vu_images.h"

#include <exception>
#include <set>

#include "fileio/read_file.h"
#include "sha256/sha256.h"
#include "vu1lift/text.h"

namespace verdax::vu1lift {

namespace {

// The only disc file other than the executable that loadBins accepts. Its digest must equal
// overlaySha256.
constexpr const char* kOverlayName = "ZID_00.IRU";

}  // namespace

std::string digestText(const uint8_t* data, std::size_t size) {
    Sha256 sha;
    if (!sha.ok()) fail("SHA-256 initialization failed");
    sha.update(data, size);
    return sha.hexDigest();
}

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes;
    if (!readWholeFile(path, bytes)) fail("cannot read " + path.string());
    return bytes;
}

DiscBins loadBins(const std::filesystem::path& exePath, const Range* table, std::size_t rows, std::size_t imageSize,
                  bool ownBytes) {
    const std::vector<uint8_t> executable = readFile(exePath);
    const std::string exeDigest = digestText(executable.data(), executable.size());
    if (exeDigest != vuReleaseConstants().executableSha256) fail("Unsupported PAL executable SHA256: " + exeDigest);

    std::map<std::string, std::vector<uint8_t>> files;
    // A null name means the executable. A file is read and checked once, then cached. Returned
    // references stay valid because std::map never moves its elements.
    auto fileOf = [&](const char* name) -> const std::vector<uint8_t>& {
        if (!name) return executable;
        auto found = files.find(name);
        if (found != files.end()) return found->second;
        if (std::string(name) != kOverlayName) fail(std::string("Unsupported disc file SHA256: ") + name);
        std::vector<uint8_t> bytes = readFile(exePath.parent_path() / name);
        if (digestText(bytes.data(), bytes.size()) != vuReleaseConstants().overlaySha256)
            fail(std::string("Unsupported disc file SHA256: ") + name);
        return files.emplace(name, std::move(bytes)).first->second;
    };

    DiscBins bins;
    for (std::size_t r = 0; r < rows; ++r) {
        const Range& row = table[r];
        // Rows sharing a key reuse one zero-filled image and mask of imageSize bytes.
        std::vector<uint8_t>& image = bins.images.try_emplace(row.imageKey, imageSize, 0).first->second;
        std::vector<uint8_t>& mask = bins.masks.try_emplace(row.imageKey, imageSize, 0).first->second;
        // Holds only this row's bytes, zero elsewhere. It is used for the digest when ownBytes is
        // set.
        std::vector<uint8_t> own(imageSize, 0);
        for (uint32_t p = 0; p < row.pieceCount; ++p) {
            const RangePiece& piece = row.pieces[p];
            const std::vector<uint8_t>& source = fileOf(piece.file);
            // Sums are widened to 64 bits so a large offset plus length cannot wrap past the
            // bounds check.
            if (uint64_t(piece.fileOffset) + piece.length > source.size() ||
                uint64_t(piece.imageOffset) + piece.length > imageSize)
                fail(std::string("Out-of-bounds VU input: ") + row.label);
            for (uint32_t i = 0; i < piece.length; ++i) {
                const uint8_t byte = source[piece.fileOffset + i];
                const std::size_t at = piece.imageOffset + i;
                // Overlapping pieces are allowed only when they agree byte for byte.
                if (mask[at] && image[at] != byte) fail(std::string("Overlapping VU inputs disagree: ") + row.label);
                image[at] = byte;
                own[at] = byte;
                mask[at] = 1;
            }
        }
        const std::vector<uint8_t>& checked = ownBytes ? own : image;
        // last is the start of the final 8-byte pair. For entry 0x100 and last 0x1F8, the digest
        // covers 0x100 bytes.
        const uint64_t end = uint64_t(row.last) + 8;
        if (end > checked.size() || row.entry > end ||
            digestText(checked.data() + row.entry, std::size_t(end - row.entry)) != row.digest)
            fail(std::string("VU instruction range mismatch: ") + row.label);
    }
    return bins;
}

bool loadVu1Images(const std::filesystem::path& exePath, std::map<std::string, std::vector<uint8_t>>& images,
                   std::string& error) {
    try {
        const std::span<const Range> table = vu1Ranges();
        // With ownBytes false, each digest is taken over the shared image, including bytes placed
        // by earlier rows with the same key.
        DiscBins bins = loadBins(exePath, table.data(), table.size(), kVu1ImageSize, false);
        images = std::move(bins.images);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

std::vector<std::filesystem::path> inputFiles(const std::filesystem::path& exePath, bool vu0) {
    // A set drops duplicate names and orders them ascending.
    std::set<std::string> names;
    for (const Range& row : vu0 ? vu0Ranges() : vu1Ranges())
        for (uint32_t p = 0; p < row.pieceCount; ++p)
            if (row.pieces[p].file) names.insert(row.pieces[p].file);
    std::vector<std::filesystem::path> paths{exePath};
    for (const std::string& name : names) paths.push_back(exePath.parent_path() / name);
    return paths;
}

}  // namespace verdax::vu1lift
