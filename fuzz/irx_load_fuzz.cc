// Arbitrary bytes loaded as an IOP module at an address taken from the input's first four bytes.

#include <cstdint>
#include <cstring>

#include "plx/iop/module_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    std::uint32_t address;
    std::memcpy(&address, data, 4);
    static plx::iop::detail::IopMemory* memory = new plx::iop::detail::IopMemory();
    memory->reset();
    const auto result = plx::iop::detail::IopModuleLoader::load(std::span(data + 4, size - 4), *memory, address);
    if (result.status == plx::iop::detail::LoadStatus::Loaded) memory->ownsRamRange(result.base, result.size);
    return 0;
}
