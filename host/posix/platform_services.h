// knqp's IKnPlatformServices: the plug-in's thread timer runs on knqp's event loop, its message
// boxes go to the questioner, and its settings pages are kept for the headless sheet.
#pragma once

#include <mutex>
#include <set>

#include "host/cli/question.h"
#include "host/ide/com_object.h"
#include "host/posix/event_loop.h"
#include "hostapi/platform_services.h"

namespace knqp {

class PlatformServices final : public IKnPlatformServices {
public:
    PlatformServices(EventLoop& loop, Questioner& questioner)
        : loop_(loop), questioner_(questioner) {}
    ~PlatformServices();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    KNQP_IUNKNOWN_METHODS(references_)

    HRESULT STDMETHODCALLTYPE SetTimer(std::uint32_t milliseconds, IKnTimerCallback* callback,
                                       std::uint32_t* timerId) override;
    HRESULT STDMETHODCALLTYPE KillTimer(std::uint32_t timerId) override;
    HRESULT STDMETHODCALLTYPE PumpOne(BOOL* dispatched) override;
    HRESULT STDMETHODCALLTYPE MessageBox(const OLECHAR* text, const OLECHAR* caption,
                                         std::uint32_t style, std::int32_t* answer) override;
    HRESULT STDMETHODCALLTYPE CreatePage(IKnSettingsPage* page, void** handle) override;
    HRESULT STDMETHODCALLTYPE HurryTimers(IKnTimerCallback* callback) override;

    // The page behind a handle that CreatePage gave out, or null. Destroying it through
    // ReleasePage ends the host's hold on it.
    IKnSettingsPage* FindPage(void* handle);
    void ReleasePage(IKnSettingsPage* page);

private:
    ReferenceCount references_;
    EventLoop& loop_;
    Questioner& questioner_;
    std::mutex mutex_;
    std::set<IKnSettingsPage*> pages_;
};

}  // namespace knqp
