#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace verdax::demo {

// Receives a file's bytes in pieces.
using ByteSink = std::function<void(const char* data, std::size_t size)>;

struct IsoEntry {
    std::string path;  // upper case, "/" between components, e.g. "MODULES/LIBSD.IRX"
    std::uint64_t size;
    // Writes exactly `size` bytes to the sink.
    std::function<void(const ByteSink&)> produce;
};

// Writes a plain ISO 9660 image (no Rock Ridge, no Joliet; file names as "NAME.EXT;1") of the
// entries, streaming each file once. Every date is fixed, so the same entries give the same bytes.
// `written` is called once per entry after its bytes went out, with the entry's SHA-256.
bool writeIso(const std::filesystem::path& image, const std::string& volumeId, const std::vector<IsoEntry>& entries,
              const std::function<void(const IsoEntry&, const std::string& sha256)>& written, std::string& error);

}  // namespace verdax::demo
