#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace verdax::setup {

// Bytes per logical sector; every position in an image is a sector number times this.
inline constexpr std::uint32_t sectorSize = 2048;
// The only sector examined for the primary volume descriptor.
inline constexpr std::uint32_t primaryDescriptorSector = 16;
// Deepest nesting below the root (depth 0) that indexing accepts.
inline constexpr int maxDirectoryDepth = 16;
// Sectors per chunk when a file is streamed: 1 MiB, so memory use does not grow with file size.
inline constexpr std::uint32_t readChunkSectors = 512;
// Most bytes one directory may claim. A directory is read whole, and its length comes from the image,
// so a crafted image could ask for gigabytes. 16 MiB holds 65535 records of the largest size a record
// can have (255 bytes); the supported discs need a few sectors.
inline constexpr std::uint32_t maxDirectoryBytes = 16u << 20;
// Most bytes all directories of one image may claim together: many directories of the largest size
// would otherwise keep the walk (and a window that identifies the image) busy for hours. Room for
// every record of two million files with short names, or 260000 with the longest.
inline constexpr std::uint64_t maxDirectoryTreeBytes = 64u << 20;

// One regular file of an image. `path` is normalised: upper case, "/" between components, no
// leading "/", no ";1" version suffix and no trailing dot.
struct IsoFile {
    std::string path;
    std::uint32_t sector = 0;
    std::uint64_t size = 0;
};

// Receives the bytes of a file in chunks; returning false stops the read.
using IsoSink = std::function<bool(const std::uint8_t* data, std::uint64_t size)>;

// Read-only access to an ISO 9660 image: the plain directory tree only (no Joliet, no Rock Ridge,
// no path tables). The image is streamed, never loaded or mapped whole. One thread at a time.
class IsoImage {
public:
    IsoImage() = default;
    ~IsoImage() { close(); }
    IsoImage(const IsoImage&) = delete;
    IsoImage& operator=(const IsoImage&) = delete;

    // Opens and indexes the image; an image already open is closed first.
    bool open(const std::filesystem::path& path, std::string& error);
    // The entry whose path equals `path` exactly (byte-wise), or null.
    const IsoFile* find(const std::string& path) const;
    // Streams one indexed file to the sink in chunks of at most readChunkSectors sectors.
    bool read(const IsoFile& file, const IsoSink& sink, std::string& error);
    // Reads whole sectors; `buffer` becomes exactly count * sectorSize bytes.
    bool readSectors(std::uint32_t first, std::uint32_t count, std::vector<std::uint8_t>& buffer, std::string& error);
    void close();

    std::uint64_t imageSize = 0;
    // Every regular file, sorted by path with plain byte-wise comparison.
    std::vector<IsoFile> files;

private:
    bool walk(std::uint32_t sector, std::uint32_t length, const std::string& prefix, int depth, std::string& error);

    std::ifstream stream_;
    // Directory extents already indexed during the current open: a crafted image whose directories
    // point back at each other would otherwise multiply the walk without bound.
    std::set<std::uint32_t> walked_;
    // Bytes of the directories read so far during the current open.
    std::uint64_t directoryBytes_ = 0;
};

}  // namespace verdax::setup
