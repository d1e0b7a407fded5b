// Messages written by the worker thread while an operation runs, held until the host's thread
// copies them into the output tab. One lock covers both the worker's test-and-append and the
// whole of a flush, so no entry is written while the flush reads the queue.
#pragma once

#include <atomic>
#include "platform/lock.h"

class MessageQueue {
public:
    static constexpr int kCapacity = 500;
    static constexpr int kEntrySize = 500;

    using Writer = void (*)(void* context, const char* text);

    // Queues a copy of `text`, cut to kEntrySize - 1 characters. A full queue drops it: false.
    bool Append(const char* text);
    // Hands every queued entry, oldest first, to `writer`, then empties the queue.
    void Flush(Writer writer, void* context);
    int Count();

private:
    platform::Lock lock;
    int pendingCount = 0;
    char pendingMessages[kCapacity][kEntrySize] = {};
};

// 1 while the host's thread copies queued messages into the output tab.
extern std::atomic<int> flushInProgress;
