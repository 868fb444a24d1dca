#pragma once

// What a setup run left in the player data folder, read while a test drives the window: the newest run's
// log folder, its setup log and its outcome by its timing record.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/test_files.h"

namespace verdax::setup::testing {

// Polls `condition` until it holds or `limit` has passed; says whether it held.
template <typename Condition>
bool waitFor(const Condition& condition, std::chrono::steady_clock::duration limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
}

// The newest run's log folder, or "" before the first run.
inline std::filesystem::path newestRunLogs(const std::filesystem::path& data) {
    std::error_code ec;
    std::filesystem::path newest;
    for (const auto& entry : std::filesystem::directory_iterator(data / "logs", ec))
        if (newest.empty() || entry.path().filename() > newest.filename()) newest = entry.path();
    return newest;
}

// The setup log of the newest run, for the failure messages.
inline std::string lastSetupLog(const std::filesystem::path& data) {
    const std::filesystem::path logs = newestRunLogs(data);
    return logs.empty() ? "(no run log)" : "setup.log:\n" + verdax::testing::readFile(logs / "setup.log");
}

// How the newest run ended ("success", "failed", "cancelled") by the last line of its timing record, or ""
// while it is still going.
inline std::string runOutcome(const std::filesystem::path& data) {
    const std::filesystem::path logs = newestRunLogs(data);
    std::error_code ec;
    if (logs.empty()) return {};
    for (const auto& entry : std::filesystem::directory_iterator(logs, ec)) {
        if (entry.path().filename().string().rfind("setup-timing-", 0) != 0) continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            if (line.find("\"stage\":\"setup\"") == std::string::npos ||
                line.find("\"event\":\"end\"") == std::string::npos)
                continue;
            const std::string marker = "\"result\":\"";
            const std::size_t at = line.find(marker);
            if (at == std::string::npos) return "?";
            const std::size_t from = at + marker.size();
            return line.substr(from, line.find('"', from) - from);
        }
    }
    return {};
}

}  // namespace verdax::setup::testing
