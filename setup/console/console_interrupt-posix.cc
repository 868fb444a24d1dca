#include "setup/console/console_interrupt.h"

#include <signal.h>

namespace verdax::setup {

namespace {

std::atomic<std::atomic<bool>*> target{nullptr};
std::atomic<int> interrupts{0};

void onInterrupt(int signal) {
    std::atomic<bool>* cancel = target.load();
    if (cancel && interrupts.fetch_add(1) == 0) {
        cancel->store(true);
        return;
    }
    // The player asked twice: end now, the way the signal ends a program that does not catch it.
    struct sigaction defaults = {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    ::sigaction(signal, &defaults, nullptr);
    ::raise(signal);
}

}  // namespace

void cancelOnInterrupt(std::atomic<bool>* cancel) {
    interrupts.store(0);
    target.store(cancel);
    for (int signal : {SIGINT, SIGTERM}) {
        struct sigaction current = {};
        ::sigaction(signal, nullptr, &current);
        // A program started in the background with interrupts ignored keeps ignoring them.
        if (current.sa_handler == SIG_IGN) continue;
        struct sigaction action = {};
        action.sa_handler = cancel ? onInterrupt : SIG_DFL;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace verdax::setup
