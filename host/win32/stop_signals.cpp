#include "host/cli/stop_signals.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <string>

#include "host/ide/host_system.h"

namespace knqp {
namespace {

std::atomic<int> stopSignal{0};
// Manual-reset: once set it stays set for every later wait on the line.
std::atomic<HANDLE> stopEvent{nullptr};

BOOL WINAPI OnControl(DWORD type) {
    // FALSE passes other console events on to the next handler.
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    RequestStop(SIGINT);
    return TRUE;
}

}  // namespace

void CatchStopSignals() {
    if (stopEvent.load()) return;
    HANDLE event = CreateEventA(nullptr, TRUE, stopSignal.load() != 0, nullptr);
    if (!event) return;
    stopEvent = event;
    // A stop that came after the event's initial state was chosen but before stopEvent was stored
    // found no event to set; this second look catches it.
    if (stopSignal.load() != 0) SetEvent(event);
    SetEnvironment("KNBOOT_STOP_EVENT",
                   std::to_string(reinterpret_cast<std::uintptr_t>(event)));
    SetConsoleCtrlHandler(OnControl, TRUE);
}

int StopSignal() {
    return stopSignal.load();
}

void RequestStop(int number) {
    int none = 0;
    // Only the first request is recorded: after 2, a later 15 leaves 2 in place.
    stopSignal.compare_exchange_strong(none, number);
    if (HANDLE event = stopEvent.load()) SetEvent(event);
}

// Windows has no SIGPIPE: a write to a closed pipe fails as it is.
void IgnoreBrokenPipes() {}

}  // namespace knqp
