#include "setup/program_folder.h"

#include <string>
#include <system_error>

#include "setup/files/running_program.h"
#include "setup/files/utf8_path.h"

namespace verdax::setup {

namespace fs = std::filesystem;

// A program started through the search path has a bare name in argv[0]; the kernel still knows where it lives.
fs::path programFolder(int argc, char** argv) {
    std::error_code ec;
    if (argc < 1 || !argv[0] || !*argv[0]) return fs::current_path(ec);
    const std::string self = argv[0];
    if (self.find('/') == std::string::npos) {
        fs::path exe;
        if (runningProgram(exe)) return exe.parent_path();
    }
    fs::path absolute = fs::absolute(fromUtf8(self), ec);
    return ec ? fs::current_path(ec) : absolute.parent_path();
}

}  // namespace verdax::setup
