#include "setup/console/console_interrupt.h"

#include <windows.h>

namespace verdax::setup {

namespace {

std::atomic<std::atomic<bool>*> target{nullptr};
std::atomic<int> interrupts{0};

// Runs on a thread of its own that the console starts for the event.
BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    std::atomic<bool>* cancel = target.load();
    if (!cancel || interrupts.fetch_add(1) != 0) return FALSE;  // the player asked twice: the default ends the program
    cancel->store(true);
    return TRUE;
}

}  // namespace

void cancelOnInterrupt(std::atomic<bool>* cancel) {
    interrupts.store(0);
    target.store(cancel);
    static bool installed = false;
    if (cancel && !installed) installed = SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
    if (!cancel && installed) installed = SetConsoleCtrlHandler(onConsoleEvent, FALSE) == 0;
}

}  // namespace verdax::setup
