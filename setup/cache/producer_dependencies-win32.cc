// The loaded-module walk on Windows: from the program's own image, every module it imports from and
// every module that really implements an imported function (forwarded exports lead elsewhere), as the
// loader resolved them in this process.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <set>
#include <stdexcept>
#include <string>

#include "setup/cache/producer_dependencies.h"

namespace kelvane {

namespace {

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

// The buffer starts at MAX_PATH wide characters and doubles while the result fills it, since a
// length equal to the buffer size means truncation; once the buffer is past 32767 characters it
// fails instead.
std::filesystem::path moduleFileName(HMODULE module) {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) fail("Unknown producer module path");
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path(name);
        }
        if (name.size() > 32767) fail("Unknown producer module path");
        name.resize(name.size() * 2);
    }
}

// The image as the loader mapped it: every address below is relative to its base and checked against its size.
struct Image {
    const std::uint8_t* base;
    std::uint32_t size;
    const IMAGE_DATA_DIRECTORY* directories;
    std::uint32_t directoryCount;

    // Checks address <= size first, so size - address cannot wrap and address + length never
    // overflows.
    bool holds(std::uint64_t address, std::uint64_t length) const {
        return address <= size && length <= size - address;
    }
    template <typename T>
    T read(std::uint64_t address) const {
        T value;
        std::memcpy(&value, base + address, sizeof value);
        return value;
    }
};

// Accepts only 64-bit PE images with at least two data directories, enough to reach the import
// entry; the bound on e_lfanew keeps the header read near the image start.
Image inspect(HMODULE module) {
    const auto* base = reinterpret_cast<const std::uint8_t*>(module);
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, base, sizeof dos);
    if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 1 || dos.e_lfanew > 1048576)
        fail("Unknown producer image header");
    IMAGE_NT_HEADERS64 nt;
    std::memcpy(&nt, base + dos.e_lfanew, sizeof nt);
    if (nt.Signature != IMAGE_NT_SIGNATURE || nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC ||
        nt.OptionalHeader.NumberOfRvaAndSizes < 2)
        fail("Unknown producer import format");
    // Points into the mapped headers rather than the local copy, so the directory array stays
    // valid after return.
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos.e_lfanew);
    return {base, nt.OptionalHeader.SizeOfImage, headers->OptionalHeader.DataDirectory,
            nt.OptionalHeader.NumberOfRvaAndSizes};
}

// Finds the module whose mapping holds a resolved import address, which for a forwarded export is
// the module that implements it; the reference count is left unchanged.
HMODULE moduleHolding(std::uint64_t address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(address)), &module))
        fail("Unknown resolved producer dependency");
    return module;
}

// Queues every module `image` imports from, by name and by the addresses the loader resolved.
void queueImports(const Image& image, const std::set<HMODULE>& visited, std::deque<HMODULE>& queue) {
    const IMAGE_DATA_DIRECTORY imports = image.directories[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // An image with no import directory at all is valid and queues nothing.
    if (imports.VirtualAddress == 0 && imports.Size == 0) return;
    if (imports.VirtualAddress == 0 || !image.holds(imports.VirtualAddress, imports.Size))
        fail("Incomplete producer import directory");
    const std::uint32_t descriptorSize = sizeof(IMAGE_IMPORT_DESCRIPTOR);
    if (imports.Size < descriptorSize) fail("Unterminated producer import directory");
    auto queueOnce = [&](HMODULE module) {
        if (module && !visited.count(module)) queue.push_back(module);
    };
    for (std::uint32_t offset = 0;; offset += descriptorSize) {
        // The descriptors must end with an all-zero one inside the stated size, or the walk fails.
        if (offset + descriptorSize > imports.Size) fail("Unterminated producer import directory");
        const auto descriptor = image.read<IMAGE_IMPORT_DESCRIPTOR>(imports.VirtualAddress + offset);
        if (descriptor.Name == 0 && descriptor.FirstThunk == 0) return;
        if (descriptor.Name == 0 || descriptor.FirstThunk == 0 || !image.holds(descriptor.Name, 1))
            fail("Incomplete producer import descriptor");
        const auto* name = reinterpret_cast<const char*>(image.base + descriptor.Name);
        // The name must end within the image, searched only up to the image's end.
        if (!std::memchr(name, 0, image.size - descriptor.Name)) fail("Unknown producer import name");
        // GetModuleHandleA returns null for a module that is not loaded, and queueOnce skips null.
        queueOnce(GetModuleHandleA(name));
        // Each import address slot takes 8 bytes in a 64-bit image and holds the resolved function
        // address; a zero slot ends the list.
        for (std::uint64_t entry = descriptor.FirstThunk;; entry += 8) {
            if (!image.holds(entry, 8)) fail("Incomplete producer import table");
            const auto resolved = image.read<std::uint64_t>(entry);
            if (resolved == 0) break;
            queueOnce(moduleHolding(resolved));
        }
    }
}

}  // namespace

std::vector<std::filesystem::path> producerDependencies() {
    HMODULE program = GetModuleHandleW(nullptr);
    if (!program) fail("Cannot inspect producer image");
    std::vector<std::filesystem::path> modules;
    std::set<HMODULE> visited;
    std::deque<HMODULE> queue{program};
    while (!queue.empty()) {
        HMODULE module = queue.front();
        queue.pop_front();
        // A module can be queued more than once before it is visited, so repeats are dropped here.
        if (!visited.insert(module).second) continue;
        // The program itself is not listed, only the modules it reaches.
        if (module != program) modules.push_back(moduleFileName(module));
        const Image image = inspect(module);
        // Delay-loaded imports are resolved on first call, so this walk cannot see them; only the
        // program's own image is checked for them.
        if (module == program && image.directoryCount > IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT &&
            image.directories[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].VirtualAddress != 0)
            fail("Delayed producer imports need an explicit identity");
        queueImports(image, visited, queue);
    }
    return modules;
}

}  // namespace kelvane
