// Runs one program through the process layer and prints what became of it: the setup process, for the
// tests that need one of their own (as the foreground job of a terminal, or to kill it while its tool
// runs).
//   run_one_tool LOG plain|observed PROGRAM ARGS...
// Prints "result started=S exit=N cancelled=C error=E" and a line end.
#include <cstdio>
#include <string>
#include <vector>

#include "setup/process/process.h"

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const std::string log = argv[1];
    const std::string mode = argv[2];
    const std::vector<std::string> arguments(argv + 4, argv + argc);
    verdax::setup::ProcessResult result;
    if (mode == "plain")
        result = verdax::setup::runProcess(argv[3], arguments, {}, log);
    else if (mode == "observed")
        result =
            verdax::setup::runProcessObserved(argv[3], arguments, {}, log, [](const std::string&) { return true; });
    else
        return 2;
    std::printf("result started=%d exit=%d cancelled=%d error=%s\n", result.started ? 1 : 0, result.exitCode,
                result.cancelled ? 1 : 0, result.error.c_str());
    return 0;
}
