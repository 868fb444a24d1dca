#pragma once

#include <windows.h>

#include <string>

namespace verdax::setup::windows_process {

// Ends everything in `job`: closes it to new processes, takes a handle on every member, terminates the
// job and waits for each member to be gone. The first problem is noted in `error` (only when it is still
// empty) and the cleanup goes on. True when `error` is empty at the end.
bool stopAndWait(HANDLE job, std::string& error);

}  // namespace verdax::setup::windows_process
