#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "setup/layout/layout.h"
#include "setup/native_build/build_game.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/timing_lines.h"
#include "timing/timing.h"

namespace verdax::testing {

// How the fake cmake of the tests (helper/fake_cmake.cc) behaves. It configures when called as CMake
// configures and builds when called with "--build", printing the given lines as the real tools would.
struct FakeCmake {
    int configureExit = 0;
    int buildExit = 0;
    bool createGame = true;
    bool writeNinjaLog = true;
    // The build starts a grandchild and waits for it, until cancelled.
    bool hangInBuild = false;
    // The build ends itself with this signal (0: none; Linux only), as a tool killed from outside ends.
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
        tools.cmake = root() / "fake" / (setup::runningOnWindows ? "cmake.exe" : "cmake");
        tools.clang = release / "tools" / "clang";
        writeFakeCmake(FakeCmake{});
    }

    void writeFakeCmake(const FakeCmake& fake) {
        if (!std::filesystem::exists(tools.cmake)) {
            std::filesystem::create_directories(tools.cmake.parent_path());
            std::filesystem::copy_file(VERDAX_FAKE_CMAKE, tools.cmake);
        }
        std::string behaviour = "trace=" + trace.string() + "\n";
        behaviour += "configure_exit=" + std::to_string(fake.configureExit) + "\n";
        behaviour += "build_exit=" + std::to_string(fake.buildExit) + "\n";
        behaviour += std::string("create_game=") + (fake.createGame ? "1" : "0") + "\n";
        behaviour += std::string("write_ninja_log=") + (fake.writeNinjaLog ? "1" : "0") + "\n";
        behaviour += std::string("hang=") + (fake.hangInBuild ? "1" : "0") + "\n";
        behaviour += "signal=" + std::to_string(fake.buildSignal) + "\n";
        for (const std::string& line : fake.configureLines) behaviour += "configure_line=" + line + "\n";
        for (const std::string& line : fake.buildLines) behaviour += "build_line=" + line + "\n";
        write(tools.cmake.parent_path() / "behaviour.txt", behaviour);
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
