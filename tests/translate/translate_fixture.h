#pragma once

// A release folder with the four profiles, a player folder with their game files, and a stand-in recompiler
// (helper/fake_recompiler.cc) that keeps the recompiler's contract: it lists its identity, reads the rewritten
// configuration, prints progress lines, writes its output and exits. What it does for a profile is chosen per
// test by a file "behaviour/<profile>" in the release folder.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "setup/layout/layout.h"
#include "setup/translate/codegen.h"
#include "tests/support/process_gone.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/timing_lines.h"
#include "timing/timing.h"

namespace verdax::testing {

namespace fs = std::filesystem;


class TranslateTest : public ScratchFolder {
protected:
    fs::path release() const { return root() / "release"; }
    fs::path player() const { return root() / "player"; }
    fs::path logs() const { return root() / "logs"; }
    fs::path translator() const {
        return release() / "tools" / (setup::runningOnWindows ? "kel_vane.exe" : "kel_vane");
    }

    void SetUp() override {
        ScratchFolder::SetUp();
        fs::create_directories(translator().parent_path());
        fs::copy_file(VERDAX_FAKE_RECOMPILER, translator());
        write(release() / "tools" / "fake.tables", "tables 1");
        int rows = 3;
        for (const auto& profile : setup::translationProfiles) {
            write(release() / profile.config,
                  std::string("# translation of ") + profile.name + "\nname = \"" + profile.name +
                      "\"\ninput = \"unset\"\nghidra_output = \"unset\"\noutput = \"unset\"\n");
            std::string map = "address,size,name\n";
            for (int i = 0; i < rows; ++i) map += "0x" + std::to_string(1000 + i) + ",8,f" + std::to_string(i) + "\n";
            write(release() / profile.functionMap, map);
            write(player() / profile.input, std::string("code of ") + profile.name);
            ++rows;
        }
    }

    void behave(const std::string& profile, const std::string& behaviour) {
        write(release() / "behaviour" / profile, behaviour);
    }

    // The profiles the recompiler translated so far, one per run, in order.
    std::vector<std::string> translated() const {
        std::vector<std::string> names;
        std::istringstream in(read(release() / "calls.log"));
        for (std::string line; std::getline(in, line);) names.push_back(line.substr(0, line.find(' ')));
        return names;
    }

    fs::path record(const std::string& profile) const {
        return player() / "cache" / "generation" / (profile + ".record");
    }

    // A translation of this fixture's release by its recompiler, with its stages under 7 in `session`.
    setup::StepEnvironment environment(kelvane::timing::Session* session = nullptr,
                                       const std::atomic<bool>* cancel = nullptr) const {
        setup::StepEnvironment environment;
        environment.release.root = release();
        environment.release.recompiler = translator();
        environment.logs = logs();
        environment.cancel = cancel;
        environment.session = session;
        environment.parent = 7;
        return environment;
    }

    struct Outcome {
        bool ok = false;
        std::string error;
        std::vector<setup::CodegenProgress> events;
        std::vector<std::string> profilesEntered;
        std::string timing;
    };

    // One generateCode call with a timing session of its own; `onEvent` sees every progress event.
    Outcome generate(bool useCache, bool rebuild, std::atomic<bool>* cancel = nullptr,
                     const std::function<void(const setup::CodegenProgress&)>& onEvent = {}, bool timed = true) {
        Outcome outcome;
        std::ostringstream timingText;
        kelvane::timing::Session session(&timingText, "run-1", "verdax_setup", "", [] { return 0; });
        setup::CodegenOptions options;
        options.useCache = useCache;
        options.rebuild = rebuild;
        options.progress = [&](const setup::CodegenProgress& event) {
            outcome.events.push_back(event);
            if (onEvent) onEvent(event);
        };
        options.onProfile = [&](const char* name, std::size_t index, std::size_t count) {
            EXPECT_EQ(count, 4u);
            EXPECT_EQ(std::string(name), setup::translationProfiles[index].name);
            outcome.profilesEntered.push_back(name);
            return true;
        };
        outcome.ok =
            setup::generateCode(player(), options, environment(timed ? &session : nullptr, cancel), outcome.error);
        outcome.timing = timingText.str();
        return outcome;
    }

    // The texts of the events of one profile whose stage begins with `prefix`.
    static std::vector<std::string> stages(const Outcome& outcome, const std::string& profile,
                                           const std::string& prefix) {
        std::vector<std::string> found;
        for (const auto& event : outcome.events)
            if (event.profile == profile && event.stage.rfind(prefix, 0) == 0) found.push_back(event.stage);
        return found;
    }
};

}  // namespace verdax::testing
