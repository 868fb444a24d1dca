#pragma once

// Runs a case where file permissions bind. An ordinary user runs it in place; root, whom permissions
// do not stop, runs it in a child process that first gives the case's files to the user "nobody" and
// then becomes that user. So a case about a folder that cannot be read or changed runs everywhere,
// CI's root included.

#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace verdax::testing {

// What `body` returned, or nothing with `why` set when this machine cannot run it unprivileged (a
// child that does not finish is also a test failure). `body` runs in the child for root, so it
// reports through what it returns, not through assertions.
inline std::optional<std::string> asUnprivilegedUser(const std::filesystem::path& tree,
                                                     const std::function<std::string()>& body, std::string& why) {
    if (::geteuid() != 0) return body();
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) {
        why = "no user nobody";
        return std::nullopt;
    }
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        why = std::string("pipe: ") + std::strerror(errno);
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        why = std::string("fork: ") + std::strerror(errno);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(pipeEnds[0]);
        // The tree and every folder and file in it, links themselves rather than what they name.
        std::error_code ec;
        bool given = ::lchown(tree.c_str(), uid, gid) == 0;
        for (auto walk = std::filesystem::recursive_directory_iterator(tree, ec);
             !ec && walk != std::filesystem::recursive_directory_iterator(); walk.increment(ec))
            given = given && ::lchown(walk->path().c_str(), uid, gid) == 0;
        const bool dropped = given && !ec && ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0;
        const std::string result = dropped ? body() : std::string();
        const char* p = result.data();
        for (std::size_t left = result.size(); left > 0;) {
            const ssize_t wrote = ::write(pipeEnds[1], p, left);
            if (wrote <= 0) break;
            p += wrote;
            left -= std::size_t(wrote);
        }
        ::_exit(dropped ? 0 : 3);
    }
    ::close(pipeEnds[1]);
    std::string result;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        result.append(buffer, std::size_t(got));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) {
        why = "cannot become the user nobody here";
        return std::nullopt;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the case run as nobody did not finish (status " << status << ")";
        why = "the case did not finish";
        return std::nullopt;
    }
    return result;
}

}  // namespace verdax::testing
