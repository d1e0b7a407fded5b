#include "platform/thread.h"

#include <process.h>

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

bool StartThread(ThreadEntry entry, void* argument) {
    return _beginthread(entry, 0, argument) != static_cast<std::uintptr_t>(-1);
}

bool Thread::Start(ThreadEntry entry, void* argument) {
    Join();
    auto* start = new (std::nothrow) platform::Start{entry, argument};
    if (start == nullptr) return false;
    const std::uintptr_t created = _beginthreadex(nullptr, 0, Trampoline, start, 0, nullptr);
    if (created == 0) {
        delete start;
        return false;
    }
    handle = reinterpret_cast<HANDLE>(created);
    started = true;
    return true;
}

void Thread::Join() {
    if (!started) return;
    started = false;
    // Sleeps until the thread ends or a message arrives; messages are dispatched as they come.
    for (;;) {
        const DWORD woke = ::MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_ALLINPUT);
        if (woke != WAIT_OBJECT_0 + 1) break;
        MSG message;
        while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageA(&message);
        }
    }
    ::CloseHandle(handle);
    handle = nullptr;
}

}  // namespace platform
