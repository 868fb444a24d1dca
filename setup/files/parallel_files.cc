#include "setup/files/parallel_files.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

namespace verdax::setup::detail {

std::size_t parallelFileThreads(std::size_t count) {
    std::size_t threads = std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;
    return std::min({threads, std::size_t{8}, count});
}

bool parallelFiles(std::size_t count, const std::function<void(std::size_t)>& task, std::string& error) {
    const std::size_t threadCount = parallelFileThreads(count);
    if (threadCount == 0) return true;

    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    // One slot per item, each written only by the worker that took the item.
    std::vector<std::optional<std::string>> failures;
    try {
        failures.resize(count);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }

    auto worker = [&] {
        while (!stop.load()) {
            const std::size_t index = next.fetch_add(1);
            if (index >= count) break;
            try {
                task(index);
            } catch (const std::exception& e) {
                failures[index].emplace(e.what());
                stop.store(true);
            } catch (...) {
                failures[index].emplace("unknown error");
                stop.store(true);
            }
        }
    };

    std::vector<std::thread> threads;
    std::string startFailure;
    try {
        threads.reserve(threadCount);
        for (std::size_t i = 0; i < threadCount; ++i) threads.emplace_back(worker);
    } catch (const std::exception& e) {
        // The threads already running would finish the work, but a caller must not be told it all
        // went well when the pool could not be made: stop them and report it.
        stop.store(true);
        startFailure = e.what();
    }
    for (auto& thread : threads) thread.join();

    for (const auto& failure : failures) {
        if (failure) {
            error = *failure;
            return false;
        }
    }
    if (!startFailure.empty()) {
        error = startFailure;
        return false;
    }
    return true;
}

}  // namespace verdax::setup::detail
