#pragma once

// The one stand-in for what a setup run does outside itself. It implements the interface itself, so a
// method added to it fails to compile here rather than doing real input and output unnoticed. Discs are
// scripted and every disc call is recorded; the release operations (package identity, builder copy,
// layout) hand over to the real ones unless a test scripts them; record writes are recorded and then made
// for real.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "setup/disc/disc.h"
#include "setup/run/run_effects.h"

namespace verdax::testing {

namespace fs = std::filesystem;
using setup::DiscFile;
using setup::DiscSpec;

class FakeRunEffects : public setup::RunEffects {
public:
    // Two small discs: entry 0 the expansion disc, entry 1 the base-game disc.
    static constexpr const char* digest = "0000000000000000000000000000000000000000000000000000000000000000";
    static constexpr DiscFile expansionFiles[] = {{"SLES_000.01", 2000, digest}, {"SYSTEM.CNF", 1000, digest}};
    static constexpr DiscFile baseFiles[] = {{"SLES_000.02", 1000, digest}};
    static constexpr DiscSpec specs[] = {{"Verdmoor Ascent (PAL)", "verdax", expansionFiles, 2},
                                         {"Verdmoor (PAL, for Carryover)", "verd", baseFiles, 1}};
    static std::span<const DiscSpec> table(std::size_t count = 2) { return {specs, count}; }

    // ---- Discs ----
    bool expansionInstalled = false;
    bool openFails = false;
    bool identifyFails = false;
    // The copy reports progress until the run cancels it, as a long copy would.
    bool extractWaitsForCancel = false;
    // "open NAME", "extract FOLDER", "close", "marker FOLDER", in call order.
    std::vector<std::string> calls;

    // ---- Release ----
    // When set, each package identity is the next of these (an empty one fails with `identityError`).
    std::optional<std::vector<std::string>> identities;
    std::string identityError;
    std::vector<fs::path> identityRoots;
    // When set, the builder copy is not mirrored: an empty path uses the release itself, any other
    // becomes a minimal release folder there.
    std::optional<fs::path> builderCopy;
    std::vector<std::pair<fs::path, fs::path>> builderCalls;  // (release, data folder)
    // File names of every record write, in order.
    std::vector<std::string> written;

    bool discInstalled(const fs::path&, const DiscSpec& disc) override {
        return &disc == &table()[0] && expansionInstalled;
    }

    // A scripted disc image; closing it is recorded.
    class Reader : public setup::DiscReader {
    public:
        explicit Reader(FakeRunEffects& owner) : owner_(owner) {}
        ~Reader() override { owner_.calls.push_back("close"); }

        bool identify(const DiscSpec&, std::string& error) override {
            if (owner_.identifyFails) {
                error = "SLES_000.01 is missing";
                return false;
            }
            return true;
        }

        bool extract(const DiscSpec& disc, const fs::path& destination, const setup::ExtractCallback& progress,
                     std::string& error) override {
            owner_.calls.push_back("extract " + destination.filename().string());
            if (owner_.extractWaitsForCancel) {
                while (progress({"SLES_000.01", 0, 0})) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                error = "cancelled";
                return false;
            }
            const std::uint64_t bytes = disc.files[0].size;
            for (std::uint64_t done = 0; done <= bytes; done += bytes / 2) {
                if (!progress({"FILE.BIN", done, bytes})) {
                    error = "cancelled";
                    return false;
                }
            }
            return true;
        }

    private:
        FakeRunEffects& owner_;
    };

    std::unique_ptr<setup::DiscReader> openDisc(const fs::path& path, std::string& error) override {
        calls.push_back("open " + path.filename().string());
        if (openFails) {
            error = "no primary volume descriptor";
            return nullptr;
        }
        return std::make_unique<Reader>(*this);
    }

    bool writeInstallMarker(const fs::path&, const DiscSpec& disc, std::string&) override {
        calls.push_back("marker " + std::string(disc.folder));
        return true;
    }

    std::string packageIdentity(const fs::path& root, std::string& error) override {
        identityRoots.push_back(root);
        if (!identities) return real().packageIdentity(root, error);
        if (identities->empty()) {
            ADD_FAILURE() << "more package identities asked for than scripted";
            return {};
        }
        std::string next = identities->front();
        identities->erase(identities->begin());
        if (next.empty()) error = identityError;
        return next;
    }

    bool prepareBuildRoot(const fs::path& root, const fs::path& dataDir, fs::path& buildRoot, std::string& error,
                          const setup::SyncProgress& progress) override {
        builderCalls.emplace_back(root, dataDir);
        if (!builderCopy) return real().prepareBuildRoot(root, dataDir, buildRoot, error, progress);
        if (builderCopy->empty()) {
            buildRoot = root;
            return true;
        }
        buildRoot = *builderCopy;
        for (const char* folder : {"app", "recomp", "tools"}) fs::create_directories(buildRoot / folder);
        std::ofstream(buildRoot / "app" / "CMakeLists.txt");
        // What a development tree of this system needs: the recompiler, and on Windows the compiler folder.
        std::ofstream(buildRoot / "tools" / (setup::runningOnWindows ? "kel_vane.exe" : "kel_vane"));
        if (setup::runningOnWindows) fs::create_directories(buildRoot / "tools" / "llvm-mingw");
        return !progress || progress(3, 3);
    }

    bool atomicWrite(const fs::path& file, std::string_view content, std::string& error) override {
        written.push_back(file.filename().string());
        return real().atomicWrite(file, content, error);
    }

    bool findLayout(const fs::path& root, setup::SetupLayout& layout, std::string& error) override {
        return real().findLayout(root, layout, error);
    }

private:
    static setup::RunEffects& real() { return setup::realRunEffects(); }
};

}  // namespace verdax::testing
