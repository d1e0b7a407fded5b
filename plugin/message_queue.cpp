#include "plugin/message_queue.h"

#include <cstring>

std::atomic<int> flushInProgress{0};

bool MessageQueue::Append(const char* text) {
    const platform::LockGuard guard(lock);
    if (pendingCount >= kCapacity) return false;
    char* entry = pendingMessages[pendingCount];
    std::size_t length = std::strlen(text);
    if (length > kEntrySize - 1) length = kEntrySize - 1;
    std::memcpy(entry, text, length);
    entry[length] = '\0';
    ++pendingCount;
    return true;
}

void MessageQueue::Flush(Writer writer, void* context) {
    const platform::LockGuard guard(lock);
    if (pendingCount == 0) return;
    flushInProgress = 1;
    for (int i = 0; i < pendingCount; ++i) writer(context, pendingMessages[i]);
    pendingCount = 0;
    flushInProgress = 0;
}

int MessageQueue::Count() {
    const platform::LockGuard guard(lock);
    return pendingCount;
}
