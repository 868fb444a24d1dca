#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "plx/iop/iop_host.h"
#include "plx/iop/iop_memory.h"

namespace plx::iop::detail {

enum class LoadStatus : std::uint8_t {
    Loaded = 0,
    NotMipsElf = 1,  // not an ELF32 little-endian MIPS file
    NoRoom = 2,      // does not fit below 0x80000 at the requested address
    Failed = 3,      // short buffer, data outside the file or RAM, or a refused RAM write
};

struct LoadResult {
    LoadStatus status = LoadStatus::Failed;
    std::uint32_t base = 0;
    std::uint32_t size = 0;
    std::uint32_t entry = 0;
    std::uint32_t gp = 0;
    std::uint32_t nextLoadAddress = 0;
    bool relocated = true;  // false when any relocation entry was rejected
};

// Places IOP modules (IRX files or plain executables, ELF32 little-endian MIPS) into IOP memory,
// applying their relocations in place. Keeps no state between calls.
class IopModuleLoader {
public:
    static LoadResult load(std::span<const std::uint8_t> bytes, IopMemory& memory, std::uint32_t requestedAddress);
    static bool readWholeHostFile(IopHost& host, const std::string& name, std::vector<std::uint8_t>& out);
    static bool readElfFromGuest(IopHost& host, std::uint32_t address, std::vector<std::uint8_t>& out);
};

}  // namespace plx::iop::detail
