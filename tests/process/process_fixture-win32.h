#pragma once

// Shared by the Windows process tests: a fresh folder per test, the helper programs (built beside the
// test program), and handles on the processes a helper reports.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace verdax::testing {

class WindowsProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        root_ = std::filesystem::temp_directory_path() / ("verdax-test-" + std::to_string(random()));
        std::filesystem::create_directories(root_);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path log() const { return root_ / "tool.log"; }

    // A program built beside this test program.
    static std::filesystem::path helper(const char* name) {
        wchar_t self[MAX_PATH];
        const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        return std::filesystem::path(std::wstring(self, length)).parent_path() / name;
    }
    static std::filesystem::path child() { return helper("process_test_child.exe"); }

    static std::string read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static void write(const std::filesystem::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }

    // Polls until `file` exists (a helper publishes it complete); false after a minute.
    static bool waitForFile(const std::filesystem::path& file) {
        for (int i = 0; i < 6000; ++i) {
            if (std::filesystem::exists(file)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Polls until `file` lists `count` process ids; false after a minute.
    static bool waitForIds(const std::filesystem::path& file, std::size_t count) {
        for (int i = 0; i < 6000; ++i) {
            if (listedIds(file).size() >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    static std::vector<DWORD> listedIds(const std::filesystem::path& file) {
        std::vector<DWORD> ids;
        std::ifstream in(file);
        for (unsigned long id; in >> id;) ids.push_back(static_cast<DWORD>(id));
        return ids;
    }

    static bool running(DWORD id) {
        HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, id);
        if (!process) return false;
        const bool alive = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
        ::CloseHandle(process);
        return alive;
    }

    // A handle on every process listed in `file`, taken while they run, so that their end can be told
    // even after their ids are reused.
    static std::vector<HANDLE> openListed(const std::filesystem::path& file) {
        std::vector<HANDLE> processes;
        for (DWORD id : listedIds(file)) processes.push_back(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id));
        return processes;
    }

    // Whether every process has ended within `bound`, closing the handles. A survivor is terminated.
    static bool allEnded(std::vector<HANDLE>& processes, DWORD bound = 0) {
        bool ended = true;
        for (HANDLE process : processes) {
            if (!process) {
                ended = false;
                continue;
            }
            if (::WaitForSingleObject(process, bound) != WAIT_OBJECT_0) {
                ended = false;
                ::TerminateProcess(process, 9);
            }
            ::CloseHandle(process);
        }
        processes.clear();
        return ended;
    }

private:
    std::filesystem::path root_;
};

}  // namespace verdax::testing
