// User-interface services of the plug-in: a thread timer without a window, the message pump of
// the waits, message boxes, the module's string and bitmap resources and its file name. Windows
// implements them over Win32; elsewhere they forward to the host's IKnPlatformServices.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com.h"

struct IKnPlatformServices;

namespace platform {

using TimerCallback = void (*)();

// Starts a timer on the calling (host) thread that calls `callback` on that thread after
// `milliseconds`; the callback stops it with StopTimer. Returns its identifier, 0 when no timer
// could be started (on POSIX: no platform services).
std::uint32_t StartTimer(std::uint32_t milliseconds, TimerCallback callback);
void StopTimer(std::uint32_t timerId);
// From any thread: the pending timers started by StartTimer fire as soon as the host's thread can
// run them (on Windows the timer's message is posted to the thread that set it).
void HurryTimers();

// Removes at most one pending message (event) of the calling thread and dispatches it; true when
// one was dispatched. A worker thread has none, so for it this only yields.
bool PumpOneMessage();

// A modal message box without an owner window. `style` and the answer have the Windows values
// (MB_YESNO, IDYES...); 0 when the box could not be shown.
int ShowMessageBox(const char* text, const char* caption, std::uint32_t style);

// String resource `id` of the module holding this code, cut to `size` - 1 characters and
// terminated; returns its length, 0 when there is no such string.
int LoadResourceString(unsigned id, char* buffer, int size);
// Bitmap resource `id`, or null. Windows: a bitmap handle; elsewhere a pointer to the whole BMP
// file. Free it with FreeResourceBitmap.
HBITMAP LoadResourceBitmap(unsigned id);
void FreeResourceBitmap(HBITMAP bitmap);

// Full file name of the module holding this code (the plug-in's DLL or shared object, or the
// program when the code is linked into it), at most `size` - 1 bytes; false on failure. UTF-8 on
// both systems.
bool ModuleFileName(char* buffer, std::size_t size);
// The module holding this code, for resources and dialog templates (null on POSIX).
HINSTANCE ModuleInstance();

// POSIX: the host's services that the functions above forward to; null when the host has none.
// The thread that sets them is taken as the host's thread. Borrowed, not released. Windows
// ignores them.
void SetPlatformServices(IKnPlatformServices* services);
IKnPlatformServices* PlatformServices();

}  // namespace platform
