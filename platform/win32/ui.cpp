#include "platform/ui.h"

#include <atomic>
#include <cstring>
#include <string>

#include "platform/utf8.h"

namespace platform {
namespace {

// One callback per running timer; thread timers fire on the thread that started them, the host's.
// A worker reads id and owner to hurry the timer; the host's thread alone writes them.
struct TimerSlot {
    std::atomic<UINT_PTR> id{0};
    std::atomic<DWORD> owner{0};
    TimerCallback callback = nullptr;
};
TimerSlot timers[8];

VOID CALLBACK OnTimer(HWND, UINT, UINT_PTR timerId, DWORD) {
    for (const TimerSlot& slot : timers) {
        if (slot.id == timerId && slot.callback != nullptr) {
            slot.callback();
            break;
        }
    }
}

void Clear(TimerSlot& slot) {
    slot.id = 0;
    slot.owner = 0;
    slot.callback = nullptr;
}

}  // namespace

void SetPlatformServices(IKnPlatformServices*) {}
IKnPlatformServices* PlatformServices() { return nullptr; }

std::uint32_t StartTimer(std::uint32_t milliseconds, TimerCallback callback) {
    for (TimerSlot& slot : timers) {
        if (slot.id != 0) continue;
        const UINT_PTR id = ::SetTimer(nullptr, 0, milliseconds, OnTimer);
        if (id == 0) return 0;
        slot.callback = callback;
        slot.owner = ::GetCurrentThreadId();
        slot.id = id;
        return static_cast<std::uint32_t>(id);
    }
    return 0;
}

void StopTimer(std::uint32_t timerId) {
    if (timerId == 0) return;
    for (TimerSlot& slot : timers) {
        if (slot.id == timerId) Clear(slot);
    }
    ::KillTimer(nullptr, timerId);
}

// Another thread cannot reset a thread timer, but it can queue the message the timer would
// post: the owner's pump dispatches it to the callback at once. A message for a timer stopped
// meanwhile finds no slot and does nothing.
void HurryTimers() {
    for (const TimerSlot& slot : timers) {
        const UINT_PTR id = slot.id;
        const DWORD owner = slot.owner;
        if (id == 0 || owner == 0) continue;
        ::PostThreadMessageA(owner, WM_TIMER, id, reinterpret_cast<LPARAM>(&OnTimer));
    }
}

bool PumpOneMessage() {
    MSG message;
    if (!::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return false;
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
    return true;
}

int ShowMessageBox(const char* text, const char* caption, std::uint32_t style) {
    return ::MessageBoxA(nullptr, text, caption, style);
}

HINSTANCE ModuleInstance() {
    HMODULE module = nullptr;
    ::GetModuleHandleExA(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCSTR>(&ModuleInstance), &module);
    return module;
}

int LoadResourceString(unsigned id, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = '\0';
    return ::LoadStringA(ModuleInstance(), id, buffer, size);
}

HBITMAP LoadResourceBitmap(unsigned id) {
    return ::LoadBitmapA(ModuleInstance(), MAKEINTRESOURCEA(id));
}

void FreeResourceBitmap(HBITMAP bitmap) {
    if (bitmap != nullptr) ::DeleteObject(bitmap);
}

bool ModuleFileName(char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return false;
    // Wide, so that a folder named in any script is found; handed on as UTF-8.
    wchar_t wide[MAX_PATH + 1];
    const DWORD length = ::GetModuleFileNameW(ModuleInstance(), wide, MAX_PATH + 1);
    // A cut name is reported with the full buffer length; treat it as a failure.
    if (length == 0 || length > MAX_PATH) return false;
    const std::string utf8 = Utf16ToUtf8(reinterpret_cast<const char16_t*>(wide), '?');
    if (utf8.size() >= size) return false;
    std::memcpy(buffer, utf8.c_str(), utf8.size() + 1);
    return true;
}

}  // namespace platform
