#pragma once

#include <atomic>

namespace verdax::setup {

// While a console run is followed, the first interrupt (Ctrl-C, or a request to end the program)
// stores true into `cancel`, so the run ends as the window's Cancel ends it: its tools ended, its
// records closed. A second interrupt ends the program at once. Null gives the system's handling back.
void cancelOnInterrupt(std::atomic<bool>* cancel);

}  // namespace verdax::setup
