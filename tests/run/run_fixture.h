/*
 * Gives each run test a fresh temporary base holding a release folder and a data folder, one
 * shared FakeRunEffects, and helpers to build options, steps and runs and to read back the files a
 * run leaves. Options point at both folders and at the two-disc table. passingSteps opens a named
 * timing stage under each step's parent, so tests can check the stage tree. makeRun ties the run
 * to the fixture's effects by reference, so the fixture must outlive the run.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "setup/run/run.h"
#include "tests/support/fake_run_effects.h"
#include "tests/support/test_files.h"

namespace verdax::setup::testing {

namespace fs = std::filesystem;

// A release folder and a data folder in a fresh temporary folder per test.
struct RunFixture : ::testing::Test {
    verdax::testing::TempFolder temp;
    // Declared after temp so that temp.path() is ready when these are initialized, since members
    // initialize in declaration order.
    fs::path base = temp.path(), root = base / "release", dataDir = base / "data";
    verdax::testing::FakeRunEffects effects;

    // Only the release folder exists up front; the data folder is left for the run to create.
    void SetUp() override { fs::create_directories(root); }

    SetupOptions options() const {
        SetupOptions o;
        o.layout.root = root;
        o.dataDir = dataDir;
        o.discs = effects.table(2);
        return o;
    }

    // Steps that succeed and open one stage of their own each.
    static SetupSteps passingSteps() {
        SetupSteps steps;
        auto inner = [](const StepEnvironment& context, const char* name) {
            kelvane::timing::Stage stage(context.session, name, context.parent);
            context.progress(0.5, name);
            context.log(std::string("ran ") + name);
            stage.finish("success");
        };
        steps.generate = [inner](const SetupOptions&, const StepEnvironment& context, std::string&) {
            inner(context, "profile_main");
            return true;
        };
        steps.lift = [inner](const SetupOptions&, const StepEnvironment& context, std::string&) {
            inner(context, "vu1");
            return true;
        };
        steps.build = [inner](const SetupOptions& o, const StepEnvironment& context, fs::path& game, std::string&) {
            inner(context, "configure");
            game = gameExecutable(o.effectiveBuildDir());
            return true;
        };
        return steps;
    }

    std::unique_ptr<SetupRun> makeRun(SetupOptions o, SetupSteps steps) {
        return std::make_unique<SetupRun>(std::move(o), std::move(steps), effects);
    }

    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The one timing file of the run that logged into `folder`.
    static fs::path timingFile(const fs::path& folder) {
        fs::path found;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            // rfind at position 0 is a prefix test, so the name must start with setup-timing-;
            // with no match the result is an empty path.
            if (entry.path().filename().string().rfind("setup-timing-", 0) == 0) {
                EXPECT_TRUE(found.empty()) << "two timing files";
                found = entry.path();
            }
        }
        return found;
    }
};

}  // namespace verdax::setup::testing
