// The host's programmer-settings service. ShowSettings builds the sheet from the provider's pages
// and hands it to the sheet handler that knqp installed, which operates the pages or shows the
// sheet to the user; the sheet closes, releasing its pages, when the handler is done.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/ide/com_object.h"
#include "host/ide/host_observer.h"
#include "host/ide/host_system.h"
#include "hostapi/host_objects.h"
#include "hostapi/host_services.h"
#include "hostapi/plugin_interfaces.h"

namespace knqp {

using SheetHandler = std::function<HRESULT(Sheet& sheet)>;

// What the provider adds its pages to when the sheet is built.
class PageAdder final : public IKorvanPageAdder {
public:
    explicit PageAdder(HostObserver* observer = nullptr) : observer_(observer) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    KNQP_IUNKNOWN_METHODS(references_)

    HRESULT STDMETHODCALLTYPE AddPropertyPages(std::int32_t count, HPROPSHEETPAGE* pages) override;

    const std::vector<HPROPSHEETPAGE>& Handles() const { return handles_; }

private:
    ReferenceCount references_;
    HostObserver* observer_;
    std::vector<HPROPSHEETPAGE> handles_;
};

class SettingsService final : public IKorvanSettingsService {
public:
    explicit SettingsService(HostSystem& system) : system_(system) {}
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
    // Why the last ShowSettings made no sheet; empty when it made one.
    const std::string& SheetError() const { return sheetError_; }
    void Observe(HostObserver* observer) { observer_ = observer; }

private:
    ReferenceCount references_;
    HostSystem& system_;
    IKorvanPropertyPageProvider* provider_ = nullptr;
    IKorvanPropertyPageProvider* shown_ = nullptr;
    SheetHandler handler_;
    std::string sheetError_;
    HostObserver* observer_ = nullptr;
};

}  // namespace knqp
