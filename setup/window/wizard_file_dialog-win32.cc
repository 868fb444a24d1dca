// The system's own open-file dialog.
#include <windows.h>
// windows.h first: commdlg.h relies on its types.
#include <commdlg.h>

#include <string>

#include "setup/files/utf8_path.h"
#include "setup/window/wizard.h"

namespace verdax::setup {

bool fileDialogAvailable() { return true; }

std::filesystem::path pickDiscImage(const std::string& title) {
    const std::wstring wideTitle = fromUtf8(title).wstring();
    // Pairs of description and pattern, each ending in a zero, the list in a second zero.
    static const wchar_t filter[] = L"Disc images (*.iso)\0*.iso\0All files\0*.*\0";
    std::wstring chosen(32768, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.lpstrFilter = filter;
    dialog.lpstrFile = chosen.data();
    dialog.nMaxFile = static_cast<DWORD>(chosen.size());
    dialog.lpstrTitle = wideTitle.c_str();
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
    if (!GetOpenFileNameW(&dialog)) return {};
    chosen.resize(chosen.find(L'\0'));
    return std::filesystem::path(chosen);
}

}  // namespace verdax::setup
