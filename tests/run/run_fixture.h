#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "setup/disc/disc.h"
#include "setup/disc/iso_image.h"
#include "setup/run/run.h"

namespace verdax::setup::testing {

namespace fs = std::filesystem;

// Two small discs and stand-ins for the disc layer that record what the engine asked of them.
struct FakeDiscs {
    static constexpr const char* digest = "0000000000000000000000000000000000000000000000000000000000000000";
    static constexpr DiscFile expansionFiles[] = {{"SLES_000.01", 2000, digest}, {"SYSTEM.CNF", 1000, digest}};
    static constexpr DiscFile baseFiles[] = {{"SLES_000.02", 1000, digest}};
    static constexpr DiscSpec specs[] = {{"Verdmoor Ascent (PAL)", "verdax", expansionFiles, 2},
                                         {"Verdmoor (PAL, for Carryover)", "verd", baseFiles, 1}};

    bool expansionInstalled = false;
    bool openFails = false;
    bool identifyFails = false;
    std::vector<std::string> calls;

    std::span<const DiscSpec> table(std::size_t count) const { return {specs, count}; }

    void install(RunServices& services) {
        services.discEntry = [](std::span<const DiscSpec> table, std::size_t index) -> const DiscSpec* {
            return index < table.size() ? &table[index] : nullptr;
        };
        services.describeDisc = [](const DiscSpec& disc) {
            hooks::DiscSummary summary{disc.title, disc.folder, 0};
            for (const DiscFile& file : discFiles(disc)) summary.bytes += file.size;
            return summary;
        };
        services.discFolder = [](const fs::path& folder, const DiscSpec& disc) {
            return folder / "game" / disc.folder;
        };
        services.discInstalled = [this](const fs::path&, const DiscSpec& disc) {
            return &disc == &specs[0] && expansionInstalled;
        };
        services.openIsoImage = [this](const fs::path& path, std::string& error) -> std::shared_ptr<IsoImage> {
            calls.push_back("open " + path.filename().string());
            if (openFails) {
                error = "no primary volume descriptor";
                return nullptr;
            }
            return std::make_shared<IsoImage>();
        };
        services.identifyDisc = [this](IsoImage&, const DiscSpec& expected, std::string& error) -> const DiscSpec* {
            if (identifyFails) {
                error = "SLES_000.01 is missing";
                return nullptr;
            }
            return &expected;
        };
        services.closeIsoImage = [this](IsoImage&) { calls.push_back("close"); };
        services.extractDisc = [this](IsoImage&, const DiscSpec& disc, const fs::path& destination,
                                      const std::function<bool(const std::string&, std::uint64_t)>& progress,
                                      std::string& error) {
            calls.push_back("extract " + destination.filename().string());
            const std::uint64_t bytes = disc.files[0].size;
            for (std::uint64_t done = 0; done <= bytes; done += bytes / 2) {
                if (!progress("FILE.BIN", done)) {
                    error = "cancelled";
                    return false;
                }
            }
            return true;
        };
        services.writeInstallMarker = [this](const fs::path&, const DiscSpec& disc, std::string&) {
            calls.push_back("marker " + std::string(disc.folder));
            return true;
        };
        services.vuProducerIdentity = [] { return std::string(64, 'a'); };
    }
};

// A release folder and a data folder in a fresh temporary folder per test.
struct RunFixture : ::testing::Test {
    fs::path base, root, dataDir;
    FakeDiscs discs;

    void SetUp() override {
        base = fs::path(::testing::TempDir()) /
            ("run-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(base);
        root = base / "release";
        dataDir = base / "data";
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(base); }

    SetupOptions options() const {
        SetupOptions o;
        o.root = root;
        o.dataDir = dataDir;
        o.discs = discs.table(2);
        return o;
    }

    // Steps that succeed and open one stage of their own each.
    static SetupSteps passingSteps() {
        SetupSteps steps;
        auto inner = [](StepContext& context, const char* name) {
            kelvane::timing::Stage stage(context.timing(), name, context.timingParent());
            context.progress(0.5, name);
            context.log(std::string("ran ") + name);
            stage.finish("success");
        };
        steps.generate = [inner](const SetupOptions&, StepContext& context, std::string&) {
            inner(context, "profile_main");
            return true;
        };
        steps.lift = [inner](const SetupOptions&, StepContext& context, std::string&) {
            inner(context, "vu1");
            return true;
        };
        steps.build = [inner](const SetupOptions& o, StepContext& context, fs::path& game, std::string&) {
            inner(context, "configure");
            game = o.effectiveBuildDir() / "verdax";
            return true;
        };
        return steps;
    }

    std::unique_ptr<SetupRun> makeRun(SetupOptions o, SetupSteps steps) {
        auto run = std::make_unique<SetupRun>(std::move(o), std::move(steps));
        discs.install(run->services);
        return run;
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
            if (entry.path().filename().string().rfind("setup-timing-", 0) == 0) {
                EXPECT_TRUE(found.empty()) << "two timing files";
                found = entry.path();
            }
        }
        return found;
    }
};

}  // namespace verdax::setup::testing
