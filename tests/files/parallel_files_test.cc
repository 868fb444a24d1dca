/*
 * Checks that parallelFiles calls the work function once per index across a bounded pool of
 * threads. On failure it must stop taking new items and return false with the message of the
 * lowest failing index.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "setup/files/parallel_files.h"

using verdax::setup::detail::parallelFiles;
using verdax::setup::detail::parallelFileThreads;

TEST(ParallelFiles, RunsEveryIndexExactlyOnce) {
    for (std::size_t count : {0u, 1u, 7u, 1000u}) {
        // The counters are atomic because workers increment them from several threads; a count of
        // 2 would mean an index ran twice.
        std::vector<std::atomic<int>> calls(count);
        std::string error;
        EXPECT_TRUE(parallelFiles(
            count, [&](std::size_t index) { ++calls[index]; }, error))
            << count;
        EXPECT_EQ(error, "");
        for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(calls[i].load(), 1) << "index " << i << " of " << count;
    }
}

// No threads for no items, one thread for one item, and between one and eight for a thousand
// items.
TEST(ParallelFiles, ThreadCountIsBounded) {
    EXPECT_EQ(parallelFileThreads(0), 0u);
    EXPECT_EQ(parallelFileThreads(1), 1u);
    EXPECT_LE(parallelFileThreads(1000), 8u);
    EXPECT_GE(parallelFileThreads(1000), 1u);
}

// The failure of the lowest index wins, even when a later index failed first.
TEST(ParallelFiles, ReportsTheLowestFailedIndex) {
    std::atomic<bool> laterFailed{false};
    std::string error;
    bool ok = parallelFiles(
        1000,
        [&](std::size_t index) {
            if (index == 500) {
                // Give a second worker the chance to fail on 501 first; bounded for single-core machines.
                for (int i = 0; i < 200 && !laterFailed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                throw std::runtime_error("item 500 failed");
            }
            if (index == 501) {
                laterFailed = true;
                throw std::runtime_error("item 501 failed");
            }
        },
        error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "item 500 failed");
}

// A failure at index 0, while each other item sleeps 1 ms, leaves the workers no time to start all
// 1000 items before they stop.
TEST(ParallelFiles, StopsTakingItemsAfterAFailure) {
    std::atomic<std::size_t> started{0};
    std::string error;
    EXPECT_FALSE(parallelFiles(
        1000,
        [&](std::size_t index) {
            ++started;
            if (index == 0) throw std::runtime_error("first");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        error));
    EXPECT_EQ(error, "first");
    EXPECT_LT(started.load(), 1000u);
}

// An exception not derived from std::exception, here an int, still fails the run, with the fixed
// message unknown error.
TEST(ParallelFiles, ForeignExceptionsAreReported) {
    std::string error;
    EXPECT_FALSE(parallelFiles(
        3,
        [](std::size_t index) {
            if (index == 1) throw 42;
        },
        error));
    EXPECT_EQ(error, "unknown error");
}
