#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "setup/files/utf8_path.h"
#include "setup/native_build/build_game.h"
#include "setup/native_build/build_reset.h"
#include "setup/native_build/configure_args.h"
#include "setup/native_build/toolchain_identity.h"
#include "tests/native_build/native_build_fixture.h"
#include "tests/support/process_gone.h"

namespace fs = std::filesystem;
using verdax::setup::BuildProgress;
using verdax::testing::FakeCmake;

namespace {

class BuildGame : public verdax::testing::NativeBuildTest {
protected:
    std::string identity() const {
        std::string ignored;
        return verdax::setup::toolchainIdentity(release, tools, ignored);
    }
};

// The fake cmake's file name, as the log names it.
const std::string kCmake = verdax::setup::runningOnWindows ? "cmake.exe" : "cmake";

const std::string kResetNote = "-- bundled compiler identity changed: resetting native configuration and objects\n";

}  // namespace

TEST_F(BuildGame, ConfiguresBuildsAndRecords) {
    write(logFile, "the log of an earlier build\n");
    recompRoot = root() / "data" / "recomp";
    ASSERT_TRUE(build()) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(game, verdax::setup::gameExecutable(buildDir));

    EXPECT_EQ(traced("configure.args"), verdax::setup::gameConfigureArgs(release, buildDir, tools, recompRoot));
    EXPECT_EQ(traced("build.args"), (std::vector<std::string>{"--build", verdax::setup::slashText(buildDir), "--target", "verdax"}));
    EXPECT_EQ(traced("configure.cwd"), std::vector<std::string>{release.string()});
    EXPECT_EQ(traced("build.cwd"), std::vector<std::string>{release.string()});

    // While configuring every line is a sign of life, even one that looks like a status line; while
    // building only status lines are.
    const std::vector<BuildProgress> expected = {{0, 0, "configure"}, {0, 0, "configure"}, {1, 2, "configure"},
                                                 {0, 0, "configure"}, {0, 0, "build"},     {1, 3, "build"},
                                                 {2, 3, "build"},     {3, 3, "link"}};
    EXPECT_EQ(events, expected);

    // The earlier build's log is gone; this one holds everything the tools printed.
    std::string log = read(logFile);
#ifdef _WIN32
    std::erase(log, '\r');  // a Windows tool's text lines end in "\r\n"
#endif
    EXPECT_EQ(log.find("earlier"), std::string::npos);
    EXPECT_NE(log.find("-- Configuring done\n"), std::string::npos);
    EXPECT_NE(log.find("[3/3] Linking CXX executable verdax\n"), std::string::npos);

    EXPECT_EQ(read(buildDir / "setup-toolchain.record"), identity() + "\n");
    EXPECT_EQ(read(logFile.parent_path() / "ninja-run-7.tsv"), read(buildDir / ".ninja_log"));

    for (const char* stage : {"compiler_identity", "configure", "ninja", "ninja_log_snapshot"}) {
        EXPECT_EQ(endResult(stage), "success") << stage;
        EXPECT_EQ(value(timingLine(stage, "begin"), "parent"), std::to_string(parentId)) << stage;
    }
    EXPECT_EQ(value(timingLine("compiler_identity", "end"), "compiler_sdk_sha256"), identity());
}

TEST_F(BuildGame, WithoutTheReleaseCompiler) {
    tools.clang.clear();
    ASSERT_TRUE(build()) << error;
    const std::vector<std::string> args = traced("configure.args");
    for (const char* named : {"-DCMAKE_C_COMPILER=clang", "-DCMAKE_CXX_COMPILER=clang++", "-DCMAKE_LINKER_TYPE=LLD"})
        EXPECT_NE(std::find(args.begin(), args.end(), named), args.end()) << named;
    EXPECT_FALSE(fs::exists(buildDir / "setup-toolchain.record"));
    EXPECT_EQ(value(timingLine("compiler_identity", "end"), "compiler_sdk_sha256"), "unavailable");
    EXPECT_EQ(endResult("compiler_identity"), "success");
}

// A new compiler must not meet the cache and objects of the old one; an unchanged one keeps them.
TEST_F(BuildGame, ChangedCompilerResetsTheConfiguration) {
    ASSERT_TRUE(build()) << error;
    const std::string before = identity();

    ASSERT_TRUE(build()) << error;
    EXPECT_EQ(traced("cache-at-configure"), std::vector<std::string>{"present"});
    EXPECT_EQ(read(logFile).find(kResetNote), std::string::npos);

    write(release / "tools" / "clang" / "bin" / "clang++", "#!/bin/sh\n# another compiler\n");
    ASSERT_NE(identity(), before);
    ASSERT_TRUE(build()) << error;
    EXPECT_EQ(traced("cache-at-configure"), std::vector<std::string>{"absent"});
    EXPECT_EQ(read(logFile).rfind(kResetNote, 0), 0u);
    EXPECT_EQ(read(buildDir / "setup-toolchain.record"), identity() + "\n");
    EXPECT_EQ(value(timingLine("compiler_identity", "end"), "compiler_sdk_sha256"), identity());
}

// A configure that did not finish leaves no record, so the next run resets again, whichever compiler
// it meets: the failed configure may have left the other compiler's detection in the cache.
TEST_F(BuildGame, FailedConfigureLeavesNoRecord) {
    ASSERT_TRUE(build()) << error;
    const fs::path compiler = release / "tools" / "clang" / "bin" / "clang";
    const std::string first = read(compiler);
    write(compiler, "#!/bin/sh\n# another compiler\n");
    FakeCmake failing;
    failing.configureExit = 1;
    writeFakeCmake(failing);
    EXPECT_FALSE(build());
    EXPECT_FALSE(fs::exists(buildDir / "setup-toolchain.record"));

    // Back to the first compiler: the cache still holds what the other one's configure detected.
    write(compiler, first);
    writeFakeCmake(FakeCmake{});
    ASSERT_TRUE(build()) << error;
    EXPECT_EQ(traced("cache-at-configure"), std::vector<std::string>{"absent"});
    EXPECT_EQ(read(logFile).rfind(kResetNote, 0), 0u);
    EXPECT_EQ(read(buildDir / "setup-toolchain.record"), identity() + "\n");
}

// A reset for a moved release drops the compiler record with the configuration it described.
TEST_F(BuildGame, MovedReleaseDropsTheCompilerRecord) {
    ASSERT_TRUE(build()) << error;
    write(buildDir / "CMakeCache.txt", "CMAKE_HOME_DIRECTORY:INTERNAL=/elsewhere/app\n");
    EXPECT_TRUE(verdax::setup::resetBuildIfMoved(buildDir, release / "app"));
    EXPECT_FALSE(fs::exists(buildDir / "setup-toolchain.record"));
}

TEST_F(BuildGame, NoRecordWithoutCacheMeansNoReset) {
    ASSERT_TRUE(build()) << error;
    fs::remove(buildDir / "setup-toolchain.record");
    fs::remove(buildDir / "CMakeCache.txt");
    write(buildDir / "CMakeFiles" / "kept", "");
    ASSERT_TRUE(build()) << error;
    EXPECT_EQ(read(logFile).find(kResetNote), std::string::npos);
    EXPECT_TRUE(fs::exists(buildDir / "CMakeFiles" / "kept"));
}

TEST_F(BuildGame, ToolFailures) {
    struct Case {
        const char* name;
        FakeCmake fake;
        std::string error;
        bool built;
        const char* configure;
        const char* ninja;
        const char* snapshot;
    };
    FakeCmake configureFails, buildFails, noGame, noNinjaLog;
    configureFails.configureExit = 1;
    buildFails.buildExit = 2;
    buildFails.createGame = false;
    noGame.createGame = false;
    noNinjaLog.writeNinjaLog = false;
    const std::string see = "; see " + logFile.string();
    const Case cases[] = {
        {"configure fails", configureFails, "configuring the build failed" + see, false, "failed", "", ""},
        {"build fails", buildFails, "compiling the game failed" + see, true, "success", "failed", "success"},
        {"game missing", noGame, "the build finished but " + verdax::setup::gameExecutable(buildDir).string() + " is missing", true,
         "success", "success", "success"},
        {"no ninja log", noNinjaLog, "", true, "success", "success", "unavailable"},
    };
    for (const Case& c : cases) {
        fs::remove_all(buildDir);
        fs::remove_all(trace);
        fs::create_directories(trace);
        writeFakeCmake(c.fake);
        EXPECT_EQ(build(), c.error.empty()) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(fs::exists(trace / "build.args"), c.built) << c.name;
        EXPECT_EQ(endResult("configure"), c.configure) << c.name;
        EXPECT_EQ(endResult("ninja"), c.ninja) << c.name;
        EXPECT_EQ(endResult("ninja_log_snapshot"), c.snapshot) << c.name;
    }
}

// A tool that fails says nothing of how it ended when it was killed; the log and the stage do.
TEST_F(BuildGame, HowTheToolEndedIsLoggedAndTimed) {
    struct Case {
        const char* name;
        int exit, signal;
        std::string note;
        const char* code;
    } cases[] = {
        {"exits 2", 2, 0, "-- " + kCmake + " ended with exit code 2\n", "2"},
#ifndef _WIN32  // a signal ends a Linux program only
        {"killed", 0, SIGKILL, "-- cmake ended with exit code 137 (ended by signal 9)\n", "137"},
#endif
    };
    for (const Case& c : cases) {
        FakeCmake fake;
        fake.buildExit = c.exit;
        fake.buildSignal = c.signal;
        writeFakeCmake(fake);
        EXPECT_FALSE(build()) << c.name;
        const std::string log = read(logFile);
        ASSERT_GE(log.size(), c.note.size()) << c.name;
        EXPECT_EQ(log.substr(log.size() - c.note.size()), c.note) << c.name;
        EXPECT_EQ(value(timingLine("ninja", "end"), "exit_code"), c.code) << c.name;
        EXPECT_EQ(value(timingLine("configure", "end"), "exit_code"), "0") << c.name;
    }
}

TEST_F(BuildGame, CmakeThatCannotStart) {
    tools.cmake = root() / "no-such-cmake";
    EXPECT_FALSE(build());
    EXPECT_EQ(error, "cannot start " + tools.cmake.string() + " (error 2)");
    EXPECT_EQ(endResult("configure"), "failed");
    EXPECT_EQ(timingLine("ninja", "begin").event, "");
}

// Without its identity the release's compiler cannot be trusted with an existing build folder.
TEST_F(BuildGame, CompilerWithoutIdentityStopsBeforeConfiguring) {
    fs::remove(release / "tools" / "linux" / "clang.cmake");
    EXPECT_FALSE(build());
    EXPECT_EQ(error, "cannot read " + verdax::setup::slashText(release / "tools" / "linux" / "clang.cmake"));
    EXPECT_EQ(endResult("compiler_identity"), "incomplete");
    EXPECT_FALSE(fs::exists(trace / "configure.args"));
}

TEST_F(BuildGame, CancellingEndsTheToolsAndTheirChildren) {
    FakeCmake hanging;
    hanging.hangInBuild = true;
    writeFakeCmake(hanging);
    std::atomic<bool> cancel{false};
    unsigned long sleeper = 0;
    std::thread canceller([&] {
        for (int i = 0; i < 6000 && sleeper == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::ifstream in(trace / "sleeper.pid");
            long pid = 0;
            if (in >> pid) sleeper = static_cast<unsigned long>(pid);
        }
        cancel.store(true);
    });
    const bool ok = build(&cancel);
    canceller.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "");
    ASSERT_NE(sleeper, 0);
    EXPECT_TRUE(verdax::testing::processGone(sleeper)) << "the build's child " << sleeper << " survived";
    EXPECT_EQ(endResult("ninja"), "cancelled");
    EXPECT_EQ(endResult("configure"), "success");
}

TEST_F(BuildGame, CancelledBeforeStartingRunsNothing) {
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(build(&cancel));
    EXPECT_EQ(error, "");
    EXPECT_FALSE(fs::exists(trace / "configure.args"));
    EXPECT_EQ(endResult("configure"), "cancelled");
}

// The tools run in the release folder, so a release or build folder given relative to the caller's
// folder must reach them in absolute form.
TEST_F(BuildGame, RelativeFoldersReachTheToolsAbsolute) {
    const fs::path before = fs::current_path();
    fs::current_path(root());
    release = "release";
    buildDir = fs::path("data") / "build";
    logFile = fs::path("data") / "logs" / "build.log";
    tools.clang = fs::path("release") / "tools" / "clang";
    const bool ok = build();
    fs::current_path(before);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(traced("build.args")[1], verdax::setup::slashText(root() / "data" / "build"));
    EXPECT_EQ(traced("configure.args")[1], verdax::setup::slashText(root() / "release" / "app"));
    EXPECT_EQ(game, verdax::setup::gameExecutable(root() / "data" / "build"));
}

// The game left by an earlier build is not this build's: when the project stops making it there (its
// output moved elsewhere, or the link left it out), the build must not end "successfully" beside it.
TEST_F(BuildGame, GameOfAnEarlierBuildDoesNotCount) {
    ASSERT_TRUE(build()) << error;
    write(verdax::setup::gameExecutable(buildDir), "the game of an earlier build");
    FakeCmake movedOutput;
    movedOutput.createGame = false;
    writeFakeCmake(movedOutput);
    EXPECT_FALSE(build());
    EXPECT_EQ(error, "the build finished but " + verdax::setup::gameExecutable(buildDir).string() + " is missing");
    EXPECT_FALSE(fs::exists(verdax::setup::gameExecutable(buildDir)));
}

// A damaged game is linked again even when nothing else changed (what `--rebuild` must reach): the
// build tool finds it missing instead of up to date.
TEST_F(BuildGame, DamagedGameIsLinkedAgain) {
    ASSERT_TRUE(build()) << error;
    write(verdax::setup::gameExecutable(buildDir), "damaged");
    ASSERT_TRUE(build()) << error;
    EXPECT_EQ(read(verdax::setup::gameExecutable(buildDir)), "");
}
