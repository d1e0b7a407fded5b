/*
 * Passes texts between threads through two buffers: Append fills one under the lock, and Flush
 * swaps them and writes out the other with the lock released.
 */
#include "plugin/message_queue.h"

#include <cstring>

bool MessageQueue::Append(const char* text) {
    const platform::LockGuard guard(lock);
    if (pendingCount >= kCapacity) return false;
    char* entry = buffers[filling][pendingCount];
    std::size_t length = std::strlen(text);
    if (length > kEntrySize - 1) length = kEntrySize - 1;
    std::memcpy(entry, text, length);
    entry[length] = '\0';
    ++pendingCount;
    return true;
}

void MessageQueue::Flush(Writer writer, void* context) {
    // A nested call would swap the buffers again and let Append overwrite entries that the outer
    // call is still writing.
    if (flushing) return;
    flushing = true;
    for (;;) {
        int count = 0;
        int taken = 0;
        {
            const platform::LockGuard guard(lock);
            count = pendingCount;
            taken = filling;
            pendingCount = 0;
            filling = 1 - filling;
        }
        // Texts appended during the writing landed in the other buffer, so the loop swaps until it
        // takes none.
        if (count == 0) break;
        for (int i = 0; i < count; ++i) writer(context, buffers[taken][i]);
    }
    flushing = false;
}

int MessageQueue::Count() {
    const platform::LockGuard guard(lock);
    return pendingCount;
}
