/*
 * Passes timers, message pumping and message boxes on to the host's platform services, and finds
 * this module's file name. SetPlatformServices must come first, on the host's thread, since it
 * records the caller as that thread; without services the calls report failure or do nothing.
 * StartTimer files a callback under the id the host assigned, and the host's Tick on the shared
 * sink looks it up by that id.
 */
#include "platform/ui.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "hostapi/platform_services.h"
#include "platform/wide_text.h"

namespace platform {
namespace {

std::atomic<IKnPlatformServices*> services{nullptr};
std::atomic<std::thread::id> hostThread{};
// Held while a worker calls the services, so that they are not given back under it.
std::mutex servicesLock;

// One callback per running timer; only the host's thread starts, stops and fires them.
struct TimerSlot {
    std::uint32_t id = 0;
    TimerCallback callback = nullptr;
};
// At most eight timers run at once; id 0 marks a free slot.
TimerSlot timers[8];

// Lives as long as the shared object; the host's references do not own it.
struct TimerSink final : IKnTimerCallback {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IKnTimerCallback) {
            *object = static_cast<IKnTimerCallback*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE Tick(std::uint32_t timerId) override {
        for (const TimerSlot& slot : timers) {
            if (slot.id == timerId && slot.callback != nullptr) {
                // The scan ends after the call, so a callback may stop its own timer or start
                // another without disturbing it.
                slot.callback();
                break;
            }
        }
        return S_OK;
    }
};
TimerSink timerSink;

}  // namespace

void SetPlatformServices(IKnPlatformServices* platformServices) {
    std::lock_guard<std::mutex> lock(servicesLock);
    // Stored before the services: PumpOneMessage reads the two in the opposite order, so it cannot
    // pair new services with an older thread id.
    hostThread.store(std::this_thread::get_id());
    services.store(platformServices);
}

IKnPlatformServices* PlatformServices() { return services.load(); }

std::uint32_t StartTimer(std::uint32_t milliseconds, TimerCallback callback) {
    IKnPlatformServices* host = services.load();
    if (host == nullptr) return 0;
    for (TimerSlot& slot : timers) {
        if (slot.id != 0) continue;
        std::uint32_t id = 0;
        // An id of 0 counts as failure even if the host reports success, because it would leave
        // the slot looking free.
        if (FAILED(host->SetTimer(milliseconds, &timerSink, &id)) || id == 0) return 0;
        slot.id = id;
        slot.callback = callback;
        return id;
    }
    return 0;
}

void StopTimer(std::uint32_t timerId) {
    if (timerId == 0) return;
    for (TimerSlot& slot : timers) {
        // Cleared before the host is told, so a tick still on its way finds no callback.
        if (slot.id == timerId) slot = TimerSlot{};
    }
    if (IKnPlatformServices* host = services.load()) host->KillTimer(timerId);
}

void HurryTimers() {
    std::lock_guard<std::mutex> lock(servicesLock);
    if (IKnPlatformServices* host = services.load()) host->HurryTimers(&timerSink);
}

bool PumpOneMessage() {
    IKnPlatformServices* host = services.load();
    // A worker must not dispatch the host's messages; it only gives up its time slice, so a loop
    // that polls here does not hog the processor.
    if (host == nullptr || std::this_thread::get_id() != hostThread.load()) {
        std::this_thread::yield();
        return false;
    }
    BOOL dispatched = 0;
    if (FAILED(host->PumpOne(&dispatched)) || dispatched == 0) {
        std::this_thread::yield();
        return false;
    }
    return true;
}

int ShowMessageBox(const char* text, const char* caption, std::uint32_t style) {
    IKnPlatformServices* host = services.load();
    if (host == nullptr) return kAnswerCannotShow;
    const WideText wideText(text);
    const WideText wideCaption(caption);
    std::int32_t answer = kAnswerCannotShow;
    if (FAILED(host->MessageBox(wideText.get(), wideCaption.get(), style, &answer))) {
        return kAnswerCannotShow;
    }
    return answer;
}

bool ModuleFileName(char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return false;
    Dl_info info{};
    // The address of this very function leads dladdr to the shared object that contains it.
    if (dladdr(reinterpret_cast<void*>(&ModuleFileName), &info) == 0 || info.dli_fname == nullptr) {
        return false;
    }
    // A library opened by a relative name reports that name; the settings file needs the real
    // directory.
    char* absolute = realpath(info.dli_fname, nullptr);
    const char* name = absolute != nullptr ? absolute : info.dli_fname;
    const std::size_t length = std::strlen(name);
    // A name is never cut short: the terminator needs room too, so 12 characters take a buffer of
    // 13, and with 12 the buffer stays untouched and the answer is false.
    const bool fits = length < size;
    if (fits) std::memcpy(buffer, name, length + 1);
    std::free(absolute);
    return fits;
}

HINSTANCE ModuleInstance() { return nullptr; }

}  // namespace platform
