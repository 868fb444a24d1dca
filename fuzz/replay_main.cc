// Runs a fuzz target once over every file of the folders or files named on the command line.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// The fuzz target linked into this program; each replayed file's whole contents become one call's
// input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

static void replay(const std::filesystem::path& path, int& count) {
    std::ifstream in(path, std::ios::binary);
    // The file is read whole, so an empty file is still replayed, as an input of size 0.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ++count;
}

int main(int argc, char** argv) {
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path root(argv[i]);
        // Folders are walked recursively and only regular files are replayed; a path that does not
        // exist ends the program with status 1, after the inputs before it have already run.
        if (std::filesystem::is_directory(root)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
                if (entry.is_regular_file()) replay(entry.path(), count);
        } else if (std::filesystem::exists(root)) {
            replay(root, count);
        } else {
            std::fprintf(stderr, "replay: no corpus at %s\n", argv[i]);
            return 1;
        }
    }
    std::printf("replayed %d inputs\n", count);
    return 0;
}
