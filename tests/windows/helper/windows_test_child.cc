// The Windows tests' second process. Roles:
//   read FILE MS       reads FILE whole, again and again for MS milliseconds; every read must find one of the
//                      two contents the test writes (a MiB of 'a' or of 'b'). Prints "reads N torn T missing M".
//   lease FOLDER       takes the data-folder lease of FOLDER; prints "ok" (exit 0) or the error (exit 1).
#include <chrono>
#include <cstdio>
#include <string>

#include "fileio/read_file.h"
#include "setup/files/utf8_path.h"
#include "setup/run/run.h"

using namespace verdax::setup;
using verdax::readWholeFile;

namespace {

bool isWhole(const std::string& content) {
    constexpr std::size_t size = 1 << 20;
    if (content.size() != size) return false;
    return content.find_first_not_of(content[0]) == std::string::npos && (content[0] == 'a' || content[0] == 'b');
}

int readRole(const std::string& file, int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    long reads = 0, torn = 0, missing = 0;
    while (std::chrono::steady_clock::now() < end) {
        std::string content;
        bool opened = false;
        const bool read = readWholeFile(fromUtf8(file), content, &opened);
        if (!opened || !read) {
            ++missing;
            continue;
        }
        ++reads;
        if (!isWhole(content)) ++torn;
    }
    std::printf("reads %ld torn %ld missing %ld\n", reads, torn, missing);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string role = argc > 1 ? argv[1] : "";
    if (role == "read" && argc == 4) return readRole(argv[2], std::stoi(argv[3]));
    if (role == "lease" && argc == 3) {
        std::string error;
        auto lease = SetupLease::acquire(fromUtf8(argv[2]), error);
        std::puts(lease ? "ok" : error.c_str());
        return lease ? 0 : 1;
    }
    std::fprintf(stderr, "windows_test_child: unknown role\n");
    return 2;
}
