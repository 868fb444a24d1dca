// The translator's dependency listing on arbitrary bytes. On success the inputs are the translator and
// one uniquely named dependency per file name, in ascending name order; on failure nothing is appended
// and the message is one of the listing's own.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "setup/cache/cache_key.h"

namespace {

struct Fixture {
    std::filesystem::path root;
    Fixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "verdax-listing-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        root = pattern;
    }
    ~Fixture() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture fixture;
    const std::filesystem::path listing = fixture.root / "producer.log";
    {
        std::ofstream out(listing, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::vector<verdax::setup::CacheInput> inputs;
    std::string error;
    if (!verdax::setup::detail::parseTranslatorListing("/opt/kel_vane", "/release", listing, inputs, error)) {
        static const std::set<std::string> messages = {
            "translator dependency identity unavailable", "ambiguous translator dependency identity",
            "empty translator dependency identity", "incomplete translator dependency identity"};
        if (!inputs.empty() || !messages.count(error)) std::abort();
        return 0;
    }
    if (inputs.size() < 2 || inputs[0].name != "translator" || inputs[0].file != "/opt/kel_vane") std::abort();
    for (std::size_t i = 1; i < inputs.size(); ++i) {
        const auto& input = inputs[i];
        if (input.name.rfind("translator-dependency/", 0) != 0 || input.content) std::abort();
        if (i > 1 && !(inputs[i - 1].name < input.name)) std::abort();
        if (!input.file.is_absolute()) std::abort();
    }
    return 0;
}
