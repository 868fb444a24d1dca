#include <windows.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "setup/console/console.h"
#include "setup/files/utf8_path.h"

namespace verdax::setup {

namespace {

// A stream the starting program already pointed somewhere (a file, a pipe) keeps going there: only one
// that leads nowhere, as in a GUI-subsystem program started plainly, is put onto the console.
bool leadsNowhere(std::FILE* stream) {
    const int descriptor = _fileno(stream);
    return descriptor < 0 || _get_osfhandle(descriptor) < 0;
}

}  // namespace

// A GUI-subsystem program starts without a console; started from one, it writes to its parent's.
void attachParentConsole() {
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (leadsNowhere(stdout)) std::freopen("CONOUT$", "w", stdout);
    if (leadsNowhere(stderr)) std::freopen("CONOUT$", "w", stderr);
}

bool errorsVisible() { return !leadsNowhere(stderr); }

void showMessage(const std::string& text) {
    MessageBoxW(nullptr, fromUtf8(text).wstring().c_str(), L"VERDAX setup", MB_OK | MB_ICONERROR);
}

}  // namespace verdax::setup
