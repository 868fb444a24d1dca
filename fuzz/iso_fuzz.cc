// Fuzz target: IsoImage::open on arbitrary bytes, then every indexed file read to its end.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "setup/disc/iso_image.h"

static volatile std::uint64_t checksum;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reader takes a path; an in-memory file keeps the fuzzer off the disk.
    static const int fd = memfd_create("iso_fuzz", 0);
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    verdax::setup::IsoImage image;
    std::string error;
    if (!image.open(path, error)) return 0;
    // Many records may name the same large extent; reading is capped per input so that such an
    // input is not mistaken for a hang.
    std::uint64_t budget = 64u << 20;
    for (const auto& file : image.files) {
        if (image.find(file.path) == nullptr) __builtin_trap();
        std::uint64_t seen = 0;
        const bool ok = image.read(
            file,
            [&](const std::uint8_t* bytes, std::uint64_t count) {
                if (count == 0 || count > (1u << 20)) __builtin_trap();
                checksum = checksum + bytes[0] + bytes[count - 1];
                seen += count;
                budget -= std::min(budget, count);
                return budget > 0;
            },
            error);
        if (ok && seen != file.size) __builtin_trap();
        if (budget == 0) break;
    }
    return 0;
}
