#pragma once

// Drives a program's window in the private X server the way a player would: the program started with its
// standard output read line by line, its window found by title, typing and clicks through xdotool, and
// pictures of the window read back for their colours.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace verdax::setup::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Everything waits generously: the machine may be busy building or testing other things.
constexpr auto patience = std::chrono::seconds(90);

// Where the widgets of the 820 x 600 form are, in window coordinates, with Dear ImGui's built-in
// font and the dark style's spacing.
constexpr int pathFieldX = 350, pathFieldY = 90;
// The Start button once the expansion field says "OK: ..." (one text line more above it).
constexpr int startX = 78, startY = 178;

// A program under test with its standard output read line by line.
class Child {
public:
    Child(std::vector<std::string> argv, std::vector<std::string> extraEnv = {}) {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::vector<char*> args;
        for (std::string& word : argv) args.push_back(word.data());
        args.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> envp;
        for (std::string& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()), 0) << argv[0];
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~Child() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }

    // Waits for a whole line of output equal to `line`; every line read is kept in output().
    bool waitForLine(const std::string& line, std::chrono::seconds limit = patience) {
        auto end = Clock::now() + limit;
        for (;;) {
            if (seen_.count(line)) return true;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0 || !readSome(int(left))) return seen_.count(line) > 0;
        }
    }

    // The exit status, or -1 when the program is still running after `limit`.
    int waitExit(std::chrono::seconds limit = patience) {
        auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (exited()) {
                while (readSome(100)) {
                }
                return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
            }
            if (!readSome(20)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    const std::string& output() const { return output_; }
    bool exited() {
        if (!exited_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
        return exited_;
    }
    pid_t pid() const { return pid_; }

private:
    bool readSome(int milliseconds) {
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, milliseconds) <= 0) return false;
        char buffer[4096];
        ssize_t got = ::read(out_, buffer, sizeof buffer);
        if (got <= 0) return false;
        // A Windows program's C runtime ends its lines in "\r\n": compare lines without it.
        std::string text(buffer, std::size_t(got));
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        output_ += text;
        partial_ += text;
        std::size_t newline;
        while ((newline = partial_.find('\n')) != std::string::npos) {
            seen_.insert(partial_.substr(0, newline));
            partial_.erase(0, newline + 1);
        }
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
    int status_ = 0;
    std::string output_, partial_;
    std::set<std::string> seen_;
};

inline std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    ::pclose(pipe);
    return output;
}

// The X window of that title once it is mapped, or 0 when the program ends or takes too long.
inline unsigned long findWindow(Child& program, const std::string& title) {
    auto end = Clock::now() + patience;
    while (Clock::now() < end) {
        std::string found = run("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
        if (unsigned long window = std::strtoul(found.c_str(), nullptr, 10)) return window;
        if (program.exited()) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return 0;
}

inline void xdotool(const std::string& arguments) {
    std::string command = "xdotool " + arguments;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

inline void click(unsigned long window, int x, int y) {
    xdotool("mousemove --sync --window " + std::to_string(window) + " " + std::to_string(x) + " " + std::to_string(y));
    xdotool("click 1");
}

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    bool has(int x, int y, unsigned r, unsigned g, unsigned b, int tolerance = 12) const {
        const unsigned char* p = &rgb[(std::size_t(y) * width + x) * 3];
        return std::abs(p[0] - int(r)) <= tolerance && std::abs(p[1] - int(g)) <= tolerance &&
            std::abs(p[2] - int(b)) <= tolerance;
    }
    // Pixels of that colour within the rows [top, bottom).
    int count(int top, int bottom, unsigned r, unsigned g, unsigned b) const {
        int n = 0;
        for (int y = std::max(top, 0); y < std::min(bottom, height); ++y)
            for (int x = 0; x < width; ++x) n += has(x, y, r, g, b);
        return n;
    }
    std::size_t colours() const { return histogram().size(); }
    // The share of pixels that are not of the most common colour (the background).
    double drawnShare() const {
        std::size_t most = 0;
        for (const auto& [colour, count] : histogram()) most = std::max(most, count);
        return rgb.empty() ? 0 : 1.0 - double(most) / double(rgb.size() / 3);
    }
    std::map<unsigned, std::size_t> histogram() const {
        std::map<unsigned, std::size_t> counts;
        for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) ++counts[rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]];
        return counts;
    }
};

inline Picture load(const fs::path& path) {
    Picture picture;
    int channels = 0;
    unsigned char* data = stbi_load(path.c_str(), &picture.width, &picture.height, &channels, 3);
    if (!data) return picture;
    picture.rgb.assign(data, data + std::size_t(picture.width) * picture.height * 3);
    stbi_image_free(data);
    return picture;
}

// The green of "OK:", "Done." and "Ready." as 8-bit RGB.
constexpr unsigned greenR = 115, greenG = 217, greenB = 115;

// Where the "OK: ..." lines stand once both fields hold an image.
constexpr int expansionVerdictY = 110, baseVerdictY = 170;
inline bool bothFieldsSayOk(const Picture& picture) {
    return picture.count(expansionVerdictY - 10, expansionVerdictY + 10, greenR, greenG, greenB) > 20 &&
        picture.count(baseVerdictY - 10, baseVerdictY + 10, greenR, greenG, greenB) > 20;
}
// The red of errors.
constexpr unsigned redR = 255, redG = 115, redB = 102;

}  // namespace verdax::setup::testing
