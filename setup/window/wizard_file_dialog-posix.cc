// The open-file dialog of the desktop: zenity (GNOME and most others) or kdialog (KDE), whichever is
// installed. Without either, "Browse..." is disabled and the player types or drops the path.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "setup/files/utf8_path.h"
#include "setup/window/wizard.h"

// Declared here for posix_spawn, so the dialog inherits the program's own environment, including
// the display variables.
extern char** environ;

namespace verdax::setup {

namespace {

// Walks the colon-separated PATH entries in order and returns the first entry holding an
// executable that is not a folder, or an empty path when PATH is unset or nothing matches. An
// empty entry means the current folder, and `start <= size` also visits a trailing empty entry:
// "/usr/bin:" tries "/usr/bin", then ".".
std::filesystem::path findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::string folders = path;
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(start, end - start);
        std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) return candidate;
        start = end + 1;
    }
    return {};
}

struct Dialog {
    std::filesystem::path program;
    bool kdialog = false;
};

// Searched once per process by the static's initialiser. zenity wins when both are present, and
// `kdialog` is true only when zenity is missing and kdialog was found.
const Dialog& installedDialog() {
    static const Dialog dialog = [] {
        Dialog found;
        found.program = findOnPath("zenity");
        if (found.program.empty()) {
            found.program = findOnPath("kdialog");
            found.kdialog = !found.program.empty();
        }
        return found;
    }();
    return dialog;
}

// Runs the dialog with its arguments (no shell, so the title is never interpreted) and returns its
// standard output when it exits with 0, i.e. the player chose a file.
bool runDialog(const Dialog& dialog, const std::vector<std::string>& arguments, std::string& output) {
    int fds[2];
    // Close-on-exec keeps the child from inheriting the read end. The dup2 onto stdout gives the
    // child a copy of the write end without that flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<std::string> words{dialog.program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    int spawned = posix_spawn(&child, dialog.program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return false;
    }
    char buffer[4096];
    // Reads until end-of-file or a real error, and retries reads that a signal interrupted.
    for (;;) {
        ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got > 0) {
            output.append(buffer, std::size_t(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(fds[0]);
    int status = 0;
    // Reaps the child, retrying when a signal interrupts the wait.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A cancelled dialog exits with a non-zero code, so any output it left is ignored by the
    // caller.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool fileDialogAvailable() { return !installedDialog().program.empty(); }

std::filesystem::path pickDiscImage(const std::string& title) {
    const Dialog& dialog = installedDialog();
    if (dialog.program.empty()) return {};
    std::vector<std::string> arguments;
    if (dialog.kdialog)
        arguments = {"--title", title, "--getopenfilename", ".", "*.iso|Disc images (*.iso)\n*|All files"};
    else
        arguments = {"--file-selection", "--title=" + title, "--file-filter=Disc images (*.iso) | *.iso",
                     "--file-filter=All files | *"};
    std::string output;
    if (!runDialog(dialog, arguments, output)) return {};
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    // Gives an empty path for empty output or anything that is not an existing regular file, such
    // as a folder.
    if (output.empty() || !std::filesystem::is_regular_file(fromUtf8(output))) return {};
    return fromUtf8(output);
}

}  // namespace verdax::setup
