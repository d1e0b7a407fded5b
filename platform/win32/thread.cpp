/*
 * Runs entries on C runtime threads, either detached or owned by a Thread. The owned kind gets its
 * entry through a heap record that Trampoline copies and frees, and its handle stays open until
 * Join has waited on it.
 */
#include "platform/thread.h"

#include <process.h>
#include <windows.h>

#include <cstdint>
#include <new>

namespace platform {
namespace {

struct Start {
    ThreadEntry entry;
    void* argument;
};

unsigned __stdcall Trampoline(void* raw) {
    Start start = *static_cast<Start*>(raw);
    delete static_cast<Start*>(raw);
    start.entry(start.argument);
    return 0;
}

}  // namespace

struct Thread::Native {
    HANDLE handle;
};

bool StartThread(ThreadEntry entry, void* argument) {
    return _beginthread(entry, 0, argument) != static_cast<std::uintptr_t>(-1);
}

bool Thread::Start(ThreadEntry entry, void* argument) {
    Join();
    auto* created = new (std::nothrow) Native{};
    auto* start = new (std::nothrow) platform::Start{entry, argument};
    const std::uintptr_t thread =
        created != nullptr && start != nullptr
            ? _beginthreadex(nullptr, 0, Trampoline, start, 0, nullptr)
            : 0;
    if (thread == 0) {
        // Trampoline never ran, so the record is still ours to free.
        delete start;
        delete created;
        return false;
    }
    created->handle = reinterpret_cast<HANDLE>(thread);
    native = created;
    return true;
}

void Thread::Join() {
    if (native == nullptr) return;
    HANDLE handle = native->handle;
    delete native;
    // Cleared before the wait: a handler dispatched below that calls Join again returns at once
    // and does not delete the record twice.
    native = nullptr;
    // Sleeps until the thread ends or a message arrives; messages are dispatched as they come.
    for (;;) {
        const DWORD woke = ::MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_ALLINPUT);
        if (woke != WAIT_OBJECT_0 + 1) break;
        MSG message;
        // Empty the whole queue: the wait above wakes for new input only, not for messages an
        // earlier peek left behind.
        while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageA(&message);
        }
    }
    ::CloseHandle(handle);
}

}  // namespace platform
