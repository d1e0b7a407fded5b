// What runs an operation beside the host's thread: the worker, the progress timer and the queue
// of the worker's messages. The worker is owned: it keeps the plug-in object alive while it runs
// and is joined on the host's thread before that reference is given back.
#pragma once

#include <cstdint>

#include "platform/thread.h"
#include "plugin/message_queue.h"

struct IUnknown;

class OperationRunner {
public:
    OperationRunner() = default;
    ~OperationRunner() { Reap(); }
    OperationRunner(const OperationRunner&) = delete;
    OperationRunner& operator=(const OperationRunner&) = delete;

    // Starts `entry(argument)` holding a reference to `owner` for it; false when no thread could
    // be started (the reference is given back at once then).
    bool Launch(IUnknown* owner, platform::ThreadEntry entry, void* argument);
    // Waits for the worker to end, then gives back its reference; nothing without a worker. The
    // reference may be the object's last, so a member of the object calls this last. A call made
    // from inside the wait (a tick dispatched meanwhile) leaves both to the outer one.
    void Reap();

    // The one 250 ms timer of an operation, restarted for each tick.
    void RestartTimer(std::uint32_t milliseconds, void (*callback)());
    void StopTimer();

    MessageQueue& Queue() { return queue; }

private:
    platform::Thread worker;
    IUnknown* workerReference = nullptr;
    bool reaping = false;
    std::uint32_t timerId = 0;
    MessageQueue queue;
};
