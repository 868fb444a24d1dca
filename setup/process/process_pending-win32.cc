// Child processes on Windows (job objects, CreateProcessW) are being written beside this build; until they
// land, every start fails with a message that says so instead of pretending to run anything. The file
// goes away when process-win32.cc arrives.
#include "setup/process/process.h"

namespace verdax::setup {

namespace {

constexpr const char* kPending = "child processes are not available in this Windows build yet";

}  // namespace

ProcessResult runProcess(const std::filesystem::path& executable, const std::vector<std::string>&,
                         const std::filesystem::path&, const std::filesystem::path&, const std::atomic<bool>*) {
    ProcessResult result;
    result.error = std::string(kPending) + " (cannot start " + executable.filename().string() + ")";
    return result;
}

bool launchDetached(const std::filesystem::path& executable, const std::vector<std::string>&,
                    const std::filesystem::path&, std::string& error) {
    error = std::string(kPending) + " (cannot start " + executable.filename().string() + ")";
    return false;
}

}  // namespace verdax::setup
