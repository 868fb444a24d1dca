// The native build tests' stand-in for CMake (tests/native_build/native_build_fixture.h), a compiled program so
// that it runs on both systems. It configures when called as the build step configures and builds when called
// with "--build", printing the lines real tools would print and leaving a trace of every call. How it behaves
// comes from "behaviour.txt" beside it, one "key=value" a line:
//   trace=FOLDER  configure_exit=N  build_exit=N  create_game=0|1  write_ninja_log=0|1  hang=0|1  signal=N
//   configure_line=TEXT  build_line=TEXT   (printed in order)
// "hang" starts a sleeping child of its own, writes its id to FOLDER/sleeper.pid and waits for it; "signal"
// (Linux) ends the build with that signal, as a tool killed from outside ends.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>
#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

#include "tests/support/helper_process.h"

namespace {

namespace fs = std::filesystem;

struct Behaviour {
    std::map<std::string, std::string> values;
    std::vector<std::string> configureLines, buildLines;
    int number(const std::string& key) const {
        auto found = values.find(key);
        return found == values.end() ? 0 : std::atoi(found->second.c_str());
    }
};

Behaviour readBehaviour() {
    Behaviour behaviour;
    std::ifstream in(verdax::testing::helperSelf().parent_path() / "behaviour.txt", std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "configure_line")
            behaviour.configureLines.push_back(value);
        else if (key == "build_line")
            behaviour.buildLines.push_back(value);
        else
            behaviour.values[key] = value;
    }
    return behaviour;
}

void print(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The arguments one a line, and the working folder, as the trace of one call.
void trace(const fs::path& folder, const std::string& call, int argc, char** argv) {
    std::ofstream args(folder / (call + ".args"), std::ios::binary);
    for (int i = 1; i < argc; ++i) args << argv[i] << "\n";
    std::ofstream(folder / (call + ".cwd"), std::ios::binary) << fs::current_path().string() << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    verdax::testing::sleepIfAsked(argc, argv);
    const Behaviour behaviour = readBehaviour();
    const fs::path folder = behaviour.values.count("trace") ? fs::path(behaviour.values.at("trace")) : fs::path(".");

    if (argc >= 3 && std::string(argv[1]) == "--build") {
        trace(folder, "build", argc, argv);
        print(behaviour.buildLines);
        const fs::path build = argv[2];
        // As Ninja does: a game that is there counts as up to date.
#ifdef _WIN32
        const fs::path game = build / "verdax.exe";
#else
        const fs::path game = build / "verdax";
#endif
        if (behaviour.number("create_game") && !fs::exists(game)) std::ofstream(game, std::ios::binary);
        if (behaviour.number("write_ninja_log"))
            std::ofstream(build / ".ninja_log", std::ios::binary) << "# ninja log v5\n0\t10\t0\tverdax\t1f\n";
        if (behaviour.number("hang")) verdax::testing::runSleepingChild(folder / "sleeper.pid");
#ifndef _WIN32
        if (const int signal = behaviour.number("signal")) ::kill(::getpid(), signal);
#endif
        return behaviour.number("build_exit");
    }

    trace(folder, "configure", argc, argv);
    const fs::path build = argc >= 5 ? fs::path(argv[4]) : fs::path(".");
    std::ofstream(folder / "cache-at-configure", std::ios::binary)
        << (fs::exists(build / "CMakeCache.txt") ? "present" : "absent") << "\n";
    print(behaviour.configureLines);
    fs::create_directories(build / "CMakeFiles");
    std::ofstream(build / "CMakeCache.txt", std::ios::binary)
        << "CMAKE_HOME_DIRECTORY:INTERNAL=" << (argc >= 3 ? argv[2] : "") << "\n";
    return behaviour.number("configure_exit");
}
