// verdax_tool subcommands on disc images: listing, reading, identifying, hashing and extracting.
#include <cstdio>
#include <deque>
#include <fstream>
#include <sstream>

#include "setup/disc/disc.h"
#include "setup/disc/iso_image.h"
#include "setup/files/utf8_path.h"
#include "setup/layout/data_folder.h"
#include "sha256/sha256.h"
#include "tools/tool_command.h"

namespace verdax::tool {

namespace {

using setup::DiscFile;
using setup::DiscSpec;
using setup::IsoImage;

// Opens path into image and prints the open error on standard error when it fails.
bool openImage(IsoImage& image, const std::string& path) {
    std::string error;
    if (image.open(path, error)) return true;
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
}

int isoLs(const std::vector<std::string>& args) {
    if (args.size() != 1) return usageError("iso-ls");
    IsoImage image;
    if (!openImage(image, args[0])) return 1;
    for (const auto& file : image.files)
        std::printf("%u %llu %s\n", file.sector, static_cast<unsigned long long>(file.size), file.path.c_str());
    return 0;
}

int isoCat(const std::vector<std::string>& args) {
    if (args.size() != 2) return usageError("iso-cat");
    IsoImage image;
    if (!openImage(image, args[0])) return 1;
    const setup::IsoFile* file = image.find(args[1]);
    // The comma expression prints the message and then returns 1.
    if (!file) return std::fprintf(stderr, "%s is not in %s\n", args[1].c_str(), args[0].c_str()), 1;
    std::string error;
    const bool ok = image.read(
        *file,
        [](const std::uint8_t* data, std::uint64_t size) {
            // The callback reports false on a short write to standard output.
            return std::fwrite(data, 1, std::size_t(size), stdout) == size;
        },
        error);
    // The flush is checked as well, since buffered output can fail only when written out; after a
    // successful read, any failure is reported as a write failure.
    if (std::fflush(stdout) != 0 || !ok) {
        std::fprintf(stderr, "%s\n", ok ? "cannot write to standard output" : error.c_str());
        return 1;
    }
    return 0;
}

// The same answer the setup window gives for an image the player picks.
// A disc table field: a path with a space or a quote-free text as it is, else in double quotes.
std::string tableField(const std::string& text) {
    // Text holding a space or tab is wrapped in double quotes, so A B.PSS becomes "A B.PSS"; any
    // other text is returned as it is.
    return text.find_first_of(" \t") == std::string::npos ? text : "\"" + text + "\"";
}

// The rows a maintainer adds to a disc's release table for an image that is another version of that
// disc: the table's own files, as this image has them, in the table's order.
bool printTableRows(IsoImage& image, const DiscSpec& disc, const std::string& imagePath) {
    std::string rows, missing;
    // A table file that is absent from the image is skipped and listed on a comment line, not
    // treated as an error.
    for (std::size_t i = 0; i < disc.fileCount; ++i) {
        const setup::IsoFile* file = image.find(disc.files[i].path);
        if (!file) {
            missing += std::string(" ") + disc.files[i].path;
            continue;
        }
        Sha256 sha;
        std::string error;
        const bool read = image.read(
            *file,
            [&sha](const std::uint8_t* data, std::uint64_t size) {
                sha.update(data, std::size_t(size));
                return true;
            },
            error);
        // A read failure or a hasher that does not report ok stops all output for this disc and
        // returns false.
        if (!read || !sha.ok()) {
            std::fprintf(stderr, "%s\n", read ? "SHA-256 initialization failed" : error.c_str());
            return false;
        }
        rows += tableField(file->path) + " " + std::to_string(file->size) + " " + sha.hexDigest() + "\n";
    }
    // An image that holds none of the disc's files prints nothing for that disc.
    if (rows.empty()) return true;
    // The header names the disc and the folder discFolder gives it under the games folder; the
    // columns line that follows is the one loadTable expects.
    std::printf("# rows of the release table of \"%s\" (folder %s) for %s\n", disc.title,
                setup::slashText(setup::discFolder(setup::DataFolder::gamesFolder(), disc)).c_str(), imagePath.c_str());
    if (!missing.empty()) std::printf("# not on this image:%s\n", missing.c_str());
    std::printf("columns path:string size:u64 sha256:string\n%s", rows.c_str());
    return true;
}

int identify(const std::vector<std::string>& args) {
    if (args.size() != 1) return usageError("identify");
    IsoImage image;
    std::string error;
    if (!image.open(args[0], error)) return std::fprintf(stderr, "not a disc image: %s\n", error.c_str()), 1;
    // What each disc lacks: the lines after the first of identifyDisc's message.
    std::string reasons;
    for (const DiscSpec& disc : setup::supportedDiscs) {
        // Each disc is tried alone through a one-element span, so the reasons are gathered per
        // disc and the first match in table order wins.
        if (setup::identifyDisc(image, std::span(&disc, 1), error)) {
            std::printf("%s\n", disc.title);
            return 0;
        }
        // The text from the first line feed on is appended with that line feed, so each reason
        // starts a new line on standard error.
        if (const auto lineEnd = error.find('\n'); lineEnd != std::string::npos) reasons += error.substr(lineEnd);
    }
    std::fprintf(stderr, "not a supported disc (only the PAL discs work)%s\n", reasons.c_str());
    // Flushed so that the reasons appear before the rows printed to standard output.
    std::fflush(stderr);
    // Another version of a supported disc becomes one by its rows in the release table: ready to paste.
    for (const DiscSpec& disc : setup::supportedDiscs)
        if (!printTableRows(image, disc, args[0])) return 1;
    // An unsupported image exits with 1 even when rows were printed.
    return 1;
}

int sha256(const std::vector<std::string>& args) {
    if (args.empty()) return usageError("sha256");
    int result = 0;
    for (const auto& path : args) {
        // An empty digest from sha256File is taken as a read failure.
        const std::string digest = setup::sha256File(path);
        if (digest.empty()) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            // The remaining files are still hashed; the exit status is 1 if any one of them could
            // not be read.
            result = 1;
        } else {
            std::printf("%s  %s\n", digest.c_str(), path.c_str());
        }
    }
    return result;
}

// A disc table read from a release table file (path, size, sha256 per row), for trying release data
// before it is compiled in, and for benchmark images with tables of their own.
struct LoadedTable {
    // A deque keeps its elements in place as more are pushed back, so the c_str pointers held by
    // rows and spec stay valid while the table grows. A copy of a LoadedTable still points into
    // the original's strings.
    std::deque<std::string> texts;
    std::vector<DiscFile> rows;
    // spec points at rows.data(), so it is set only after every row has been added.
    DiscSpec spec{};
};

bool loadTable(const std::string& path, LoadedTable& table) {
    std::ifstream in(path);
    if (!in) return std::fprintf(stderr, "cannot open %s\n", path.c_str()), false;
    std::string line;
    bool columns = false;
    // number counts every line, blank and comment lines included, so messages name the line as it
    // stands in the file.
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        if (!columns) {
            // The first line that is neither blank nor a comment must be exactly this columns
            // header.
            columns = line == "columns path:string size:u64 sha256:string";
            if (!columns) return std::fprintf(stderr, "%s:%d: not a disc table\n", path.c_str(), number), false;
            continue;
        }
        std::string file, digest, extra;
        std::uint64_t size = 0;
        // A row must hold exactly three whitespace-separated fields, the last being a 64-character
        // digest; a fourth field fails the row.
        if (!(fields >> file >> size >> digest) || (fields >> extra) || digest.size() != 64)
            return std::fprintf(stderr, "%s:%d: expected PATH SIZE SHA256\n", path.c_str(), number), false;
        table.texts.push_back(file);
        const char* filePath = table.texts.back().c_str();
        table.texts.push_back(digest);
        table.rows.push_back(DiscFile{filePath, size, table.texts.back().c_str()});
    }
    // The table file's path serves as the disc title, and the second spec member is left empty.
    table.texts.push_back(path);
    table.spec = DiscSpec{table.texts.back().c_str(), "", table.rows.data(), table.rows.size()};
    return true;
}

int extract(const std::vector<std::string>& args) {
    if (args.size() != 2 && args.size() != 3) return usageError("extract");
    IsoImage image;
    if (!openImage(image, args[0])) return 1;
    LoadedTable loaded;
    // By default every supported disc is a candidate; with a TABLE argument, only the loaded table
    // is.
    std::span<const DiscSpec> candidates(setup::supportedDiscs);
    if (args.size() == 3) {
        if (!loadTable(args[2], loaded)) return 1;
        candidates = std::span(&loaded.spec, 1);
    }
    std::string error;
    const DiscSpec* disc = setup::identifyDisc(image, candidates, error);
    if (!disc || !setup::extractDisc(image, *disc, args[1], nullptr, error))
        return std::fprintf(stderr, "%s\n", error.c_str()), 1;
    std::uint64_t bytes = 0;
    // The reported byte count is the sum of the table's row sizes.
    for (const DiscFile& row : setup::discFiles(*disc)) bytes += row.size;
    std::printf("%s: %llu files, %llu bytes verified in %s\n", disc->title,
                static_cast<unsigned long long>(disc->fileCount), static_cast<unsigned long long>(bytes),
                args[1].c_str());
    return 0;
}

const ToolRegistration registrations[] = {
    ToolRegistration({"iso-ls", "IMAGE   sector, size and path of every file of an ISO 9660 image", isoLs}),
    ToolRegistration({"iso-cat", "IMAGE PATH   the bytes of one file of an image", isoCat}),
    ToolRegistration({"identify", "IMAGE   which supported disc an image is, or why it is none", identify}),
    ToolRegistration({"sha256", "FILE...   SHA-256 of each file, as sha256sum prints it", sha256}),
    ToolRegistration({"extract",
                      "IMAGE DEST [TABLE]   verified copy of a disc's files (TABLE: a release disc table file)",
                      extract}),
};

}  // namespace

}  // namespace verdax::tool
