/*
 * Passes the plug-in's timer calls to the event loop and its message boxes to the questioner, and
 * keeps the set of settings pages it has created. A page enters through CreatePage, is found again
 * by its handle, and leaves through ReleasePage or the destructor. mutex_ guards only that set;
 * the event loop does its own locking.
 */
#include "host/posix/platform_services.h"

#include "host/ide/utf16.h"

namespace knqp {

// Pages that were not released get the same Destroy and Release as in ReleasePage.
PlatformServices::~PlatformServices() {
    for (IKnSettingsPage* page : pages_) {
        page->Destroy();
        page->Release();
    }
}

HRESULT STDMETHODCALLTYPE PlatformServices::QueryInterface(REFIID iid, void** object) {
    return QueryOne(static_cast<IKnPlatformServices*>(this), IID_IKnPlatformServices, iid, object);
}

HRESULT STDMETHODCALLTYPE PlatformServices::SetTimer(std::uint32_t milliseconds,
                                                     IKnTimerCallback* callback,
                                                     std::uint32_t* timerId) {
    if (!callback || !timerId) return E_POINTER;
    *timerId = loop_.SetTimer(milliseconds, callback);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PlatformServices::KillTimer(std::uint32_t timerId) {
    // An id that already ran or was killed gives S_FALSE, which still passes SUCCEEDED.
    return loop_.KillTimer(timerId) ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE PlatformServices::HurryTimers(IKnTimerCallback* callback) {
    loop_.Hurry(callback);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PlatformServices::PumpOne(BOOL* dispatched) {
    bool ran = loop_.DispatchDue();
    if (dispatched) *dispatched = ran ? 1 : 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PlatformServices::MessageBox(const OLECHAR* text,
                                                       const OLECHAR* caption,
                                                       std::uint32_t style,
                                                       std::int32_t* answer) {
    std::int32_t result = questioner_.Ask(ToUtf8(text), ToUtf8(caption), style);
    if (answer) *answer = result;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PlatformServices::CreatePage(IKnSettingsPage* page, void** handle) {
    if (!page || !handle) return E_POINTER;
    // This is the host's own reference, given back in ReleasePage or the destructor.
    page->AddRef();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pages_.insert(page);
    }
    *handle = page;
    return S_OK;
}

IKnSettingsPage* PlatformServices::FindPage(void* handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (IKnSettingsPage* page : pages_) {
        // The handle is the page pointer itself. It is only compared, not dereferenced, so a
        // foreign handle yields null.
        if (page == handle) return page;
    }
    return nullptr;
}

void PlatformServices::ReleasePage(IKnSettingsPage* page) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Whoever erases the page destroys it; a second call for the same page does nothing.
        if (pages_.erase(page) == 0) return;
    }
    // Destroy comes first because Release may drop the last reference.
    page->Destroy();
    page->Release();
}

}  // namespace knqp
