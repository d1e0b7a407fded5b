// The host's programmer-settings service. ShowSettings builds the sheet from the provider's pages
// and hands them to the sheet handler that knqp installed, which operates them headless; the pages
// are released when the handler is done, as a sheet releases its pages when it closes.
#pragma once

#include <functional>
#include <vector>

#include "host/com_object.h"
#include "host/platform_services.h"
#include "hostapi/host_objects.h"
#include "hostapi/host_services.h"
#include "hostapi/plugin_interfaces.h"

namespace knqp {

using SheetHandler = std::function<HRESULT(const std::vector<IKnSettingsPage*>& pages)>;

class SettingsService final : public IKorvanSettingsService {
public:
    explicit SettingsService(PlatformServices& platform) : platform_(platform) {}
    ~SettingsService();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    KNQP_IUNKNOWN_METHODS(references_)

    HRESULT STDMETHODCALLTYPE RegisterProvider(const OLECHAR* name,
                                               IKorvanPropertyPageProvider* provider,
                                               std::int32_t flags) override;
    HRESULT STDMETHODCALLTYPE UnregisterProvider(IKorvanPropertyPageProvider* provider) override;
    // Success while the provider's sheet is on screen.
    HRESULT STDMETHODCALLTYPE QueryProvider(IKorvanPropertyPageProvider* provider) override;
    HRESULT STDMETHODCALLTYPE ShowSettings(IKorvanPropertyPageProvider* provider,
                                           std::int32_t page) override;

    void SetSheetHandler(SheetHandler handler) { handler_ = std::move(handler); }

private:
    class PageAdder;

    ReferenceCount references_;
    PlatformServices& platform_;
    IKorvanPropertyPageProvider* provider_ = nullptr;
    IKorvanPropertyPageProvider* shown_ = nullptr;
    SheetHandler handler_;
};

}  // namespace knqp
