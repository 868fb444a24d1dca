#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plx::iop {

// What the game runtime offers the IOP models: guest memory and the host's files. The runtime
// implements it; the module loader uses the operations below. A handle of 0 means failure.
class IopHost {
public:
    using FileHandle = std::uint64_t;

    virtual ~IopHost() = default;
    virtual bool readGuestMemory(std::uint32_t address, void* destination, std::size_t length) = 0;

    // Host files, for modules that the guest loads by name.
    virtual std::string resolveHostPath(const std::string& name) = 0;  // empty: use the name itself
    virtual FileHandle openHostFile(const std::string& path) = 0;
    virtual bool hostFileSize(FileHandle handle, std::uint64_t& size) = 0;
    virtual bool readHostFile(FileHandle handle, std::uint64_t offset, void* destination, std::size_t length,
                              std::size_t& bytesRead) = 0;
    virtual void closeHostFile(FileHandle handle) = 0;
};

}  // namespace plx::iop
