/*
 * Opens a folder with xdg-open as a detached process, without waiting for it to finish.
 */
#include "setup/files/utf8_path.h"
#include "setup/process/process.h"
#include "setup/window/desktop.h"

namespace verdax::setup {

bool showFolder(const std::filesystem::path& folder, std::string& error) {
    return launchDetached("xdg-open", {utf8(folder)}, {}, error);
}

}  // namespace verdax::setup
