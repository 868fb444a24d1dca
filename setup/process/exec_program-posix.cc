/*
 * Turns a path and argument strings into what execvp needs, prepared before fork(), and runs exec
 * with every signal disposition set to default and an empty mask.
 */
#include "setup/process/exec_program-posix.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace verdax::setup::detail {

std::string programPath(const std::filesystem::path& executable) {
    // A bare name such as "tool" has no parent path and stays as it is for execvp's PATH search;
    // "bin/tool" becomes absolute.
    if (executable.is_relative() && executable.has_parent_path()) {
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(executable, ec);
        if (!ec) return absolute.string();
    }
    return executable.string();
}

Argv::Argv(const std::filesystem::path& executable, const std::vector<std::string>& arguments) {
    storage.push_back(executable.string());
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    // Pointers are taken only after `storage` is complete, so no later growth can move the strings
    // under them.
    for (auto& text : storage) pointers.push_back(text.data());
    pointers.push_back(nullptr);
}

int execProgram(const char* program, char* const* argv) {
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    // Signals whose action cannot be changed (SIGKILL, SIGSTOP) just make sigaction fail; the
    // result is not checked.
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execvp(program, argv);
    return errno;
}

}  // namespace verdax::setup::detail
