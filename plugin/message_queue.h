// Messages written by the worker thread while an operation runs, held until the host's thread
// copies them into the output tab. The lock covers the worker's test-and-append and the taking
// out of the entries, never the host's text call: a host that dispatches messages inside it
// (a tick that flushes again) neither waits on the lock nor gets an entry twice.
#pragma once

#include "platform/lock.h"

class MessageQueue {
public:
    static constexpr int kCapacity = 500;
    static constexpr int kEntrySize = 500;

    using Writer = void (*)(void* context, const char* text);

    // Queues a copy of `text`, cut to kEntrySize - 1 characters. A full queue drops it: false.
    bool Append(const char* text);
    // Host's thread: hands every queued entry, oldest first, to `writer` until the queue is
    // empty. A call from inside `writer` returns at once; the outer call writes what came since.
    void Flush(Writer writer, void* context);
    int Count();

private:
    using Entries = char[kCapacity][kEntrySize];

    platform::Lock lock;
    int pendingCount = 0;
    // The worker fills one buffer while the host's thread writes out the other.
    Entries buffers[2] = {};
    int filling = 0;
    bool flushing = false;  // host's thread only
};
