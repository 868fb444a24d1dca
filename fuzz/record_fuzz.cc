// The generation record reader on arbitrary bytes, against a small fixed output folder that a
// well-formed record can describe exactly (two empty files), so every branch of the reader is reachable.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "setup/cache/generation_record.h"

namespace {

constexpr const char* kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

struct Fixture {
    std::filesystem::path root;
    Fixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "verdax-record-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        root = pattern;
        std::filesystem::create_directories(root / "out/b");
        std::ofstream(root / "out/a.cpp");
        std::ofstream(root / "out/b/c.cpp");
    }
    ~Fixture() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture fixture;
    {
        std::ofstream record(fixture.root / "main.record", std::ios::binary | std::ios::trunc);
        record.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::string message;
    bool reusable = verdax::setup::cachedOutputs(fixture.root / "main.record", kKey, fixture.root / "out", message);
    if (message.empty() || (reusable && message != "verified unchanged generation inputs and complete output"))
        std::abort();
    return 0;
}
