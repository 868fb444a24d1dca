// launchDetached on Windows: no job, no inherited handle, no console; the program outlives the setup
// program.

#include <windows.h>

#include <exception>

#include "setup/process/command_line-win32.h"
#include "setup/process/error_text.h"
#include "setup/process/process.h"

namespace verdax::setup {

bool launchDetached(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                    const std::filesystem::path& workingFolder, std::string& error) {
    try {
        // `line` must be writable: CreateProcessW may modify the buffer it receives through
        // line.data().
        std::wstring line = detail::commandLine(executable, arguments);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION created{};
        // FALSE passes no inheritable handle; DETACHED_PROCESS gives the program no console and
        // CREATE_NEW_PROCESS_GROUP keeps it out of the setup's group for ctrl-c. An empty folder
        // becomes nullptr, so the child takes the setup's current folder.
        if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                              CREATE_NEW_PROCESS_GROUP | DETACHED_PROCESS, nullptr,
                              workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup, &created)) {
            error = detail::withCode("cannot start " + detail::utf8Text(executable), ::GetLastError());
            return false;
        }
        ::CloseHandle(created.hThread);
        ::CloseHandle(created.hProcess);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

}  // namespace verdax::setup
