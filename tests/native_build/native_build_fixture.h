#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "setup/native_build/build_game.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/timing_lines.h"
#include "timing/timing.h"

namespace verdax::testing {

// How the fake cmake written by the tests behaves. It configures when called as CMake configures and
// builds when called with "--build", printing the given lines as the real tools would.
struct FakeCmake {
    int configureExit = 0;
    int buildExit = 0;
    bool createGame = true;
    bool writeNinjaLog = true;
    // The build starts a grandchild and waits for it, until cancelled.
    bool hangInBuild = false;
    // The build ends itself with this signal (0: none), as a tool killed from outside ends.
    int buildSignal = 0;
    std::vector<std::string> configureLines = {"-- The CXX compiler identification is Clang 14.0.6",
                                               "[1/2] a configure check that looks like a status line",
                                               "-- Configuring done"};
    std::vector<std::string> buildLines = {"[1/3] Building CXX object CMakeFiles/verdax.dir/a.cc.o",
                                           "a.cc:1:1: warning: nothing to see", "[2/3] Building CXX object b.cc.o",
                                           "[3/3] Linking CXX executable verdax"};
};

// A release folder with the release's compiler, a data folder and a fake cmake whose calls leave a trace.
class NativeBuildTest : public ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        release = root() / "release";
        buildDir = root() / "data" / "build";
        logFile = root() / "data" / "logs" / "build.log";
        trace = root() / "trace";
        std::filesystem::create_directories(trace);
        write(release / "app" / "CMakeLists.txt", "# the game project\n");
        write(release / "tools" / "clang" / "bin" / "clang", "#!/bin/sh\n");
        write(release / "tools" / "clang" / "bin" / "clang++", "#!/bin/sh\n");
        write(release / "tools" / "linux" / "clang.cmake", "# toolchain\n");
        tools.cmake = root() / "fake" / "cmake";
        tools.clang = release / "tools" / "clang";
        writeFakeCmake(FakeCmake{});
    }

    static std::string shellWord(const std::string& text) { return "'" + text + "'"; }

    void writeFakeCmake(const FakeCmake& fake) {
        auto lines = [](const std::vector<std::string>& list) {
            std::string words;
            for (const std::string& line : list) words += " " + shellWord(line);
            return "printf '%s\\n'" + words + "\n";
        };
        std::string script = "#!/bin/sh\ntrace=" + shellWord(trace.string()) + "\n";
        script += "if [ \"$1\" = --build ]; then\n";
        script += "  printf '%s\\n' \"$@\" > \"$trace/build.args\"\n  pwd > \"$trace/build.cwd\"\n  ";
        script += lines(fake.buildLines);
        // As Ninja does: a game that is there counts as up to date.
        if (fake.createGame) script += "  [ -e \"$2/verdax\" ] || : > \"$2/verdax\"\n";
        if (fake.writeNinjaLog)
            script += "  printf '# ninja log v5\\n0\\t10\\t0\\tverdax\\t1f\\n' > \"$2/.ninja_log\"\n";
        if (fake.hangInBuild) script += "  sleep 300 &\n  echo $! > \"$trace/sleeper.pid\"\n  wait\n";
        if (fake.buildSignal) script += "  kill -" + std::to_string(fake.buildSignal) + " $$\n";
        script += "  exit " + std::to_string(fake.buildExit) + "\nfi\n";
        script += "printf '%s\\n' \"$@\" > \"$trace/configure.args\"\npwd > \"$trace/configure.cwd\"\n";
        script +=
            "if [ -e \"$4/CMakeCache.txt\" ]; then echo present; else echo absent; fi > "
            "\"$trace/cache-at-configure\"\n";
        script += lines(fake.configureLines);
        script +=
            "mkdir -p \"$4/CMakeFiles\"\nprintf 'CMAKE_HOME_DIRECTORY:INTERNAL=%s\\n' \"$2\" > \"$4/CMakeCache.txt\"\n";
        script += "exit " + std::to_string(fake.configureExit) + "\n";
        write(tools.cmake, script);
        std::filesystem::permissions(tools.cmake, std::filesystem::perms::owner_all);
    }

    // One build with a fresh timing record; progress reports and the record are kept for the checks.
    bool build(const std::atomic<bool>* cancel = nullptr) {
        events.clear();
        timing.str("");
        game.clear();
        error.clear();
        kelvane::timing::Session session(&timing, "run-7", "verdax_setup", "", [] { return std::int64_t{0}; });
        kelvane::timing::Stage outer(&session, "native_build", 0);
        parentId = outer.id;
        setup::GameBuild build;
        build.buildDir = buildDir;
        build.logFile = logFile;
        build.recompRoot = recompRoot;
        build.progress = [this](const setup::BuildProgress& p) { events.push_back(p); };
        setup::StepEnvironment environment;
        environment.release.root = release;
        environment.release.tools = tools;
        environment.cancel = cancel;
        environment.session = &session;
        environment.parent = outer.id;
        const bool ok = setup::buildGame(build, environment, game, error);
        outer.finish(ok ? "success" : "failed");
        return ok;
    }

    std::vector<std::string> traced(const std::string& name) const {
        std::vector<std::string> lines;
        std::istringstream in(read(trace / name));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // The line of the timing record for one event of a stage; a line with no event when there is none.
    TimingLine timingLine(const std::string& stage, const std::string& event) const {
        for (TimingLine& line : timingLines(timing.str()))
            if (line.stage == stage && line.event == event) return line;
        return {};
    }

    // A member of a timing line as text: its run, id, parent or result, or one of its fields or counts.
    static std::string value(const TimingLine& line, const std::string& key) {
        if (key == "run") return line.run;
        if (key == "id") return std::to_string(line.id);
        if (key == "parent") return std::to_string(line.parent);
        if (key == "result") return line.result;
        return member(line, key);
    }

    std::string endResult(const std::string& stage) const { return value(timingLine(stage, "end"), "result"); }

    std::filesystem::path release, buildDir, logFile, trace, recompRoot;
    setup::BuildTools tools;
    std::vector<setup::BuildProgress> events;
    std::ostringstream timing;
    std::uint64_t parentId = 0;
    std::filesystem::path game;
    std::string error;
};

}  // namespace verdax::testing
