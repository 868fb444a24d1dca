// The setup window in a real X server (a private Xvfb), driven with xdotool like a player would: the
// program's own screenshot, an install typed and started in the window, a failed run, and closing
// the window while a run is busy. Screenshots land in the build folder under window-shots/.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "setup/disc/disc.h"
#include "tests/window/window_fixture.h"
#include "tests/window/x/demo_disc.h"
#include "tests/window/x/x_close.h"
#include "tests/support/test_files.h"

extern char** environ;

namespace verdax::setup::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Everything waits generously: the machine may be busy building or testing other things.
constexpr auto patience = std::chrono::seconds(90);

const fs::path buildDir = VERDAX_BUILD_DIR;
const fs::path host = buildDir / "window_test_host";
const fs::path shots = buildDir / "window-shots";

// Where the widgets of the 820 x 600 form are, in window coordinates, with Dear ImGui's built-in
// font and the dark style's spacing.
constexpr int pathFieldX = 350, pathFieldY = 90;
// The Start button once the expansion field says "OK: ..." (one text line more above it).
constexpr int startX = 78, startY = 178;
// The disc install panel in the test host: its path field, and Install below the "OK: ..." line.
constexpr int panelFieldX = 350, panelFieldY = 68;
constexpr int installX = 68, installY = 108;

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
        output_.append(buffer, std::size_t(got));
        partial_.append(buffer, std::size_t(got));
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

std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    ::pclose(pipe);
    return output;
}

// The X window of that title once it is mapped, or 0 when the program ends or takes too long.
unsigned long findWindow(Child& program, const std::string& title) {
    auto end = Clock::now() + patience;
    while (Clock::now() < end) {
        std::string found = run("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
        if (unsigned long window = std::strtoul(found.c_str(), nullptr, 10)) return window;
        if (program.exited()) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return 0;
}

void xdotool(const std::string& arguments) {
    std::string command = "xdotool " + arguments;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

void click(unsigned long window, int x, int y) {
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

Picture load(const fs::path& path) {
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
// The red of errors.
constexpr unsigned redR = 255, redG = 115, redB = 102;

class WindowX : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under an X server";
        name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        shotDir = shots / name;
        fs::remove_all(shotDir);
        fs::create_directories(shotDir);
    }
    std::string name;
    verdax::testing::TempFolder temp;
    fs::path folder = temp.path(), shotDir;
};

TEST_F(WindowX, SetupProgramWritesItsOwnScreenshotAfterThirtyFrames) {
    fs::path shot = shotDir / "wizard-shot.png";
    // A release folder without its parts: the window shows the problem instead of failing.
    fs::path root = folder / "empty-release";
    fs::create_directories(root);
    Child setup({(buildDir / "verdax_setup").string(), "--root", root.string()},
                {"VERDAX_WIZARD_SHOT=" + shot.string()});
    unsigned long window = findWindow(setup, "VERDAX setup");
    ASSERT_NE(window, 0u);
    auto end = Clock::now() + patience;
    while (!fs::exists(shot) && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The file is written in one go once it exists, but give the writer a moment to close it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Picture picture = load(shot);
    EXPECT_EQ(picture.width, 820);
    EXPECT_EQ(picture.height, 600);
    // The built-in font is drawn without smoothing, so a full window has only a handful of colours.
    EXPECT_GE(picture.colours(), 4u) << "a blank picture";
    EXPECT_GT(picture.drawnShare(), 0.03) << "a blank picture";
    EXPECT_GT(picture.count(0, 600, redR, redG, redB), 50) << "the problem is shown in red";
    ASSERT_TRUE(requestClose(window));
    EXPECT_EQ(setup.waitExit(), 0) << setup.output();
}

TEST_F(WindowX, TypedDemoDiscInstallsAndEndsDone) {
    fs::path image = demoDiscImage(folder);
    fs::path root = folder / "release";
    Child wizard({host.string(), "wizard", "--root", root.string(), "--shots", shotDir.string()});
    unsigned long window = findWindow(wizard, "VERDAX setup");
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(wizard.waitForLine("shot " + (shotDir / "form.png").string())) << wizard.output();
    click(window, pathFieldX, pathFieldY);
    xdotool("type --delay 20 '" + image.string() + "'");
    xdotool("key Return");
    ASSERT_TRUE(wizard.waitForLine("state form"));
    // The field is checked on every change; Start is only enabled once it says OK.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    click(window, startX, startY);
    ASSERT_TRUE(wizard.waitForLine("state finished")) << wizard.output();
    ASSERT_TRUE(wizard.waitForLine("shot " + (shotDir / "finished.png").string())) << wizard.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Picture finished = load(shotDir / "finished.png");
    ASSERT_EQ(finished.width, 820);
    // "Done." and "Ready. The game is in ..." in green below the form.
    EXPECT_GT(finished.count(startY - 10, 300, greenR, greenG, greenB), 40);
    EXPECT_EQ(installState(root, supportedDiscs[0]), InstallState::Installed);
    ASSERT_TRUE(requestClose(window));
    EXPECT_EQ(wizard.waitExit(), 0);
    EXPECT_NE(wizard.output().find("result 1"), std::string::npos) << wizard.output();
}

TEST_F(WindowX, InstallOnlyRunClosesTheWindowByItself) {
    fs::path image = demoDiscImage(folder);
    fs::path root = folder / "release";
    Child wizard({host.string(), "wizard", "--root", root.string(), "--install-only", "--iso", image.string()});
    unsigned long window = findWindow(wizard, "VERDAX setup");
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(wizard.waitForLine("state form"));
    click(window, startX, startY);
    EXPECT_EQ(wizard.waitExit(), 0) << wizard.output();
    EXPECT_NE(wizard.output().find("closed finished\nresult 1"), std::string::npos) << wizard.output();
    EXPECT_EQ(installState(root, supportedDiscs[0]), InstallState::Installed);
}

TEST_F(WindowX, FailedRunShowsStoppedAtAndTheError) {
    fs::path image = demoDiscImage(folder);
    Child wizard({host.string(), "wizard", "--root", (folder / "release").string(), "--iso", image.string(), "--steps",
                  "fail", "--shots", shotDir.string()});
    unsigned long window = findWindow(wizard, "VERDAX setup");
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(wizard.waitForLine("state form"));
    click(window, startX, startY);
    ASSERT_TRUE(wizard.waitForLine("state failed")) << wizard.output();
    ASSERT_TRUE(wizard.waitForLine("shot " + (shotDir / "failed.png").string())) << wizard.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Picture failed = load(shotDir / "failed.png");
    ASSERT_EQ(failed.width, 820);
    EXPECT_GT(failed.count(startY - 10, 300, redR, redG, redB), 40) << "\"Stopped at:\" and the error in red";
    ASSERT_TRUE(requestClose(window));
    EXPECT_EQ(wizard.waitExit(), 0);
    EXPECT_NE(wizard.output().find("result 0"), std::string::npos) << wizard.output();
}

TEST_F(WindowX, DiscInstallPanelInstallsATypedImage) {
    fs::path image = demoDiscImage(folder);
    fs::path target = folder / "game-data";
    Child panel({host.string(), "panel", "--folder", target.string(), "--shots", shotDir.string()});
    unsigned long window = findWindow(panel, "VERDAX panel host");
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(panel.waitForLine("shot " + (shotDir / "choosing.png").string())) << panel.output();
    click(window, panelFieldX, panelFieldY);
    xdotool("type --delay 20 '" + image.string() + "'");
    xdotool("key Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    click(window, installX, installY);
    ASSERT_TRUE(panel.waitForLine("state ready")) << panel.output();
    ASSERT_TRUE(panel.waitForLine("shot " + (shotDir / "ready.png").string())) << panel.output();
    EXPECT_EQ(installState(target, supportedDiscs[0]), InstallState::Installed);
    ASSERT_TRUE(requestClose(window));
    EXPECT_EQ(panel.waitExit(), 0) << panel.output();
}

// Processes whose command line is exactly these words.
std::vector<pid_t> processesRunning(const std::vector<std::string>& words) {
    std::string wanted;
    for (const std::string& word : words) wanted += word + '\0';
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (cmdline == wanted) found.push_back(pid_t(std::stol(name)));
    }
    return found;
}

TEST_F(WindowX, ClosingTheWindowDuringARunCancelsItAndExits) {
    fs::path image = demoDiscImage(folder);
    // The step waits on a child like it would on the recompiler; its argument is unique to this test.
    std::string childSeconds = "3000." + std::to_string(::getpid());
    Child wizard({host.string(), "wizard", "--root", (folder / "release").string(), "--iso", image.string(), "--steps",
                  "hold", "--hold-child", childSeconds, "--shots", shotDir.string()});
    unsigned long window = findWindow(wizard, "VERDAX setup");
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(wizard.waitForLine("state form"));
    click(window, startX, startY);
    ASSERT_TRUE(wizard.waitForLine("state running")) << wizard.output();
    ASSERT_TRUE(wizard.waitForLine("shot " + (shotDir / "running.png").string())) << wizard.output();
    auto end = Clock::now() + patience;
    while (processesRunning({"sleep", childSeconds}).empty() && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(processesRunning({"sleep", childSeconds}).empty()) << "the step's child did not start";
    auto closed = Clock::now();
    ASSERT_TRUE(requestClose(window));
    EXPECT_EQ(wizard.waitExit(), 0) << wizard.output();
    double seconds = std::chrono::duration<double>(Clock::now() - closed).count();
    RecordProperty("seconds_from_close_to_exit", std::to_string(seconds));
    std::printf("closed during a run: the program ended %.2f s after the close request\n", seconds);
    EXPECT_NE(wizard.output().find("closed running\nresult 0"), std::string::npos) << wizard.output();
    EXPECT_TRUE(processesRunning({"sleep", childSeconds}).empty()) << "the step's child outlived the window";
}

}  // namespace
}  // namespace verdax::setup::testing
