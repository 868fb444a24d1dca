#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace verdax::setup::detail {

// The number of worker threads parallelFiles uses for `count` items: the hardware thread count
// (1 when unknown), at most 8 and at most `count`.
std::size_t parallelFileThreads(std::size_t count);

// Runs `task(index)` once for every index below `count` on parallelFileThreads(count) short-lived
// threads, joined before returning. A task fails by throwing: the other workers finish their current
// item and take no more. Once all are joined, the message of the lowest failed index becomes `error`
// (so the reported failure does not depend on thread timing) and the result is false.
bool parallelFiles(std::size_t count, const std::function<void(std::size_t)>& task, std::string& error);

}  // namespace verdax::setup::detail
