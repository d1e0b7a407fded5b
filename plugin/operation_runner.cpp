/*
 * Keeps one worker thread, the reference held for it and one timer, releasing each before it is
 * replaced.
 */
#include "plugin/operation_runner.h"

#include "platform/com.h"
#include "platform/ui.h"

bool OperationRunner::Launch(IUnknown* owner, platform::ThreadEntry entry, void* argument) {
    Reap();
    owner->AddRef();
    workerReference = owner;
    if (worker.Start(entry, argument)) return true;
    Reap();
    return false;
}

void OperationRunner::Reap() {
    if (reaping) return;
    reaping = true;
    worker.Join();
    reaping = false;
    // The member is cleared before Release because that call may destroy the owner and this runner
    // with it.
    IUnknown* reference = workerReference;
    workerReference = nullptr;
    if (reference != nullptr) reference->Release();
}

void OperationRunner::RestartTimer(std::uint32_t milliseconds, void (*callback)()) {
    StopTimer();
    timerId = platform::StartTimer(milliseconds, callback);
}

void OperationRunner::StopTimer() {
    platform::StopTimer(timerId);
    timerId = 0;
}
