/*
 * Gives each test of a derived fixture its own TempFolder, made in SetUp and destroyed in
 * TearDown, so files written under root() go away after every test.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/test_files.h"

namespace verdax::testing {

// A fixture with a fresh temporary folder per test, removed afterwards.
class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override { folder_ = std::make_unique<TempFolder>(); }
    void TearDown() override { folder_.reset(); }

    const std::filesystem::path& root() const { return folder_->path(); }

    static void write(const std::filesystem::path& file, const std::string& content) {
        // Being an assertion, a failed write returns from this helper only, after recording a
        // failure that names the file.
        ASSERT_NO_THROW(writeFile(file, content)) << file;
    }
    static std::string read(const std::filesystem::path& file) { return readFile(file); }

private:
    std::unique_ptr<TempFolder> folder_;
};

}  // namespace verdax::testing
