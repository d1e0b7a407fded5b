/*
 * Connects the plug-in's property page provider to the host's settings sheet. ShowSettings lets
 * the registered provider add its page handles to a PageAdder, has the HostSystem make a sheet of
 * them, and runs the installed handler on it. The service owns a reference to provider_, while
 * shown_ merely marks whose sheet the handler is working on.
 */
#include "host/ide/settings_service.h"

#include <memory>

#include "host/ide/utf16.h"

namespace knqp {

HRESULT STDMETHODCALLTYPE PageAdder::QueryInterface(REFIID iid, void** object) {
    return QueryOne(static_cast<IKorvanPageAdder*>(this), IID_IKorvanPageAdder, iid, object);
}

HRESULT STDMETHODCALLTYPE PageAdder::AddPropertyPages(std::int32_t count, HPROPSHEETPAGE* pages) {
    Reported reported(observer_,
                      [&] { return "AddPropertyPages(" + std::to_string(count) + ")"; });
    // A null array is accepted when count is 0.
    if (count < 0 || (count > 0 && !pages)) return E_INVALIDARG;
    // The handles are copied and appended, so a provider may add its pages over several calls.
    for (std::int32_t i = 0; i < count; ++i) handles_.push_back(pages[i]);
    return reported(S_OK);
}

SettingsService::~SettingsService() {
    if (provider_) provider_->Release();
}

HRESULT STDMETHODCALLTYPE SettingsService::QueryInterface(REFIID iid, void** object) {
    return QueryOne(static_cast<IKorvanSettingsService*>(this), IID_IKorvanSettingsService, iid, object);
}

HRESULT STDMETHODCALLTYPE SettingsService::RegisterProvider(const OLECHAR* name,
                                                            IKorvanPropertyPageProvider* provider,
                                                            std::int32_t flags) {
    Reported reported(observer_, [&] {
        return "RegisterProvider(" + ToUtf8(name) + "," + std::to_string(flags) + ")";
    });
    if (!provider) return E_POINTER;
    // No second reference is taken here, so one UnregisterProvider still balances repeated
    // registrations.
    if (provider_ == provider) return reported(S_OK);
    // A different provider replaces the present one, whose reference is given back first.
    if (provider_) provider_->Release();
    provider->AddRef();
    provider_ = provider;
    return reported(S_OK);
}

HRESULT STDMETHODCALLTYPE SettingsService::UnregisterProvider(
    IKorvanPropertyPageProvider* provider) {
    Reported reported(observer_, [] { return std::string("UnregisterProvider"); });
    // S_FALSE is still a success code: unregistering a provider that is not registered does not
    // count as an error.
    if (!provider_ || provider != provider_) return reported(S_FALSE);
    provider_->Release();
    provider_ = nullptr;
    return reported(S_OK);
}

HRESULT STDMETHODCALLTYPE SettingsService::QueryProvider(IKorvanPropertyPageProvider* provider) {
    Reported reported(observer_, [] { return std::string("QueryProvider"); });
    // shown_ is set only while the handler runs, so outside that time the answer is E_FAIL.
    return reported(provider && provider == shown_ ? S_OK : E_FAIL);
}

HRESULT STDMETHODCALLTYPE SettingsService::ShowSettings(IKorvanPropertyPageProvider* provider,
                                                        std::int32_t page) {
    Reported reported(observer_, [&] { return "ShowSettings(" + std::to_string(page) + ")"; });
    if (!provider || provider != provider_) return E_INVALIDARG;
    sheetError_.clear();
    // Lives on the stack, so a provider must not use it once ShowSettings has returned.
    PageAdder adder(observer_);
    HRESULT result = provider->AddPages(&adder);
    if (adder.Handles().empty()) {
        sheetError_ = "the plug-in added no settings pages";
        // Without pages a success from AddPages becomes E_FAIL, because there is nothing to show.
        return FAILED(result) ? result : E_FAIL;
    }
    // Pages that were added are released through the sheet even when adding failed.
    std::unique_ptr<Sheet> sheet = system_.MakeSheet(adder.Handles(), &sheetError_);
    if (!sheet) return E_UNEXPECTED;
    // When adding failed or no handler is installed, the sheet goes away unused and the result of
    // AddPages is returned.
    if (SUCCEEDED(result) && handler_) {
        shown_ = provider;
        result = handler_(*sheet);
        shown_ = nullptr;
    }
    return reported(result);
}

}  // namespace knqp
