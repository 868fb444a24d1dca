#include "setup/program_folder.h"

#include <system_error>

#include "setup/files/running_program.h"

namespace verdax::setup {

namespace fs = std::filesystem;

// The loader's own name for the module: argv[0] is whatever the starting program wrote into the command
// line, often a bare name.
fs::path programFolder(int, char**) {
    fs::path self;
    if (runningProgram(self)) return self.parent_path();
    std::error_code ec;
    return fs::current_path(ec);
}

}  // namespace verdax::setup
