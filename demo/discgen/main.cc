// demo_discgen: writes the demo discs as ISO 9660 images, and the release data that describes them.
// The output is the same on every run and machine.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "demo/discgen/demo_disc.h"
#include "demo/discgen/vu_payload.h"

namespace fs = std::filesystem;
using namespace verdax::demo;

namespace {

// Printed to stderr for any argument the loop below rejects, including a second positional
// argument, an option given without its value, and a --large of 0.
const char usage[] =
    "usage: demo_discgen OUTDIR [--release-data DIR] [--large MIB] [--files DIR]\n"
    "  writes OUTDIR/verdax.iso and OUTDIR/verd.iso, and their file tables disc_verdax.table and\n"
    "  disc_verd.table with the VU tables vu_*.table into DIR (default OUTDIR); --large writes only\n"
    "  OUTDIR/verdax-large.iso of about MIB MiB with its own table disc_verdax-large.table; --files\n"
    "  also writes every file of both discs as DIR/<folder>/<path>, as an installation holds them\n";

// Rows follow disc.files order and take digests[i] for files[i], so the caller must pass one
// digest per file in that order; each row is path, size and hex digest separated by single spaces.
std::string tableText(const DemoDisc& disc, const std::vector<std::string>& digests) {
    std::string text = "# Release data: the file table of the disc \"" + disc.title + "\", installed in game/" +
        disc.folder +
        ", in copy order.\n"
        "# Written by demo_discgen for the demo disc; a release for the real disc replaces the rows.\n"
        "columns path:string size:u64 sha256:string\n";
    for (std::size_t i = 0; i < disc.files.size(); ++i)
        text += disc.files[i].path + " " + std::to_string(disc.files[i].size) + " " + digests[i] + "\n";
    return text;
}

// The image is written first because the table rows and the VU release data both need the digests
// that only the ISO writer's callback supplies.
bool writeDisc(const DemoDisc& disc, const fs::path& outDir, const fs::path& dataDir) {
    std::vector<std::string> digests(disc.files.size());
    std::string error;
    const fs::path image = outDir / (disc.folder + ".iso");
    const bool ok = writeIso(
        image, disc.volumeId, disc.files,
        [&](const IsoEntry& entry, const std::string& sha256) {
            // Recovers the entry's index from its address within disc.files, so this relies on the
            // callback receiving references into that same vector rather than copies.
            digests[std::size_t(&entry - disc.files.data())] = sha256;
        },
        error);
    if (!ok) {
        std::fprintf(stderr, "demo_discgen: %s\n", error.c_str());
        return false;
    }
    const fs::path table = dataDir / ("disc_" + disc.folder + ".table");
    std::ofstream out(table, std::ios::binary | std::ios::trunc);
    out << tableText(disc, digests);
    out.close();
    // Checked after close so that an error while flushing the buffered text also counts as a
    // failure.
    if (!out) {
        std::fprintf(stderr, "demo_discgen: cannot write %s\n", table.string().c_str());
        return false;
    }
    std::printf("%s\n%s\n", image.string().c_str(), table.string().c_str());
    if (!writeVuReleaseData(disc, digests, dataDir, error)) {
        std::fprintf(stderr, "demo_discgen: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Streams every file a second time through its produce function, separately from the image; entry
// paths containing "/" become nested directories under DIR/<folder>.
bool writeFiles(const DemoDisc& disc, const fs::path& filesDir) {
    for (const IsoEntry& entry : disc.files) {
        const fs::path path = filesDir / disc.folder / entry.path;
        std::error_code ec;
        // A failure here is ignored; it surfaces as the stream failing to open, which the check
        // after close reports.
        fs::create_directories(path.parent_path(), ec);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        entry.produce([&out](const char* data, std::size_t size) { out.write(data, std::streamsize(size)); });
        out.close();
        if (!out) {
            std::fprintf(stderr, "demo_discgen: cannot write %s\n", path.string().c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path outDir, dataDir, filesDir;
    std::uint64_t largeMiB = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--release-data") && i + 1 < argc) {
            dataDir = argv[++i];
        } else if (!std::strcmp(argv[i], "--files") && i + 1 < argc) {
            filesDir = argv[++i];
        } else if (!std::strcmp(argv[i], "--large") && i + 1 < argc) {
            // A value that does not parse, or parses to 0, yields 0 and so falls to the usage
            // message.
            largeMiB = std::strtoull(argv[++i], nullptr, 10);
            if (largeMiB == 0) {
                std::fputs(usage, stderr);
                return 1;
            }
        } else if (argv[i][0] != '-' && outDir.empty()) {
            outDir = argv[i];
        } else {
            std::fputs(usage, stderr);
            return 1;
        }
    }
    if (outDir.empty()) {
        std::fputs(usage, stderr);
        return 1;
    }
    if (dataDir.empty()) dataDir = outDir;
    std::error_code ec;
    // Errors are ignored here too; writeDisc reports the first file it cannot write.
    fs::create_directories(outDir, ec);
    fs::create_directories(dataDir, ec);

    // Large mode writes only that one disc and returns, so --files has no effect together with
    // --large.
    if (largeMiB) return writeDisc(largeDemoDisc(largeMiB), outDir, dataDir) ? 0 : 1;
    for (const DemoDisc& disc : demoDiscs())
        if (!writeDisc(disc, outDir, dataDir) || (!filesDir.empty() && !writeFiles(disc, filesDir))) return 1;
    return 0;
}
