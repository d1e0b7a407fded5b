#include "host/ide/settings_service.h"

#include <memory>
#include <vector>

namespace knqp {

class SettingsService::PageAdder final : public IKorvanPageAdder {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return QueryOne(static_cast<IKorvanPageAdder*>(this), IID_IKorvanPageAdder, iid, object);
    }
    KNQP_IUNKNOWN_METHODS(references_)

    HRESULT STDMETHODCALLTYPE AddPropertyPages(std::int32_t count,
                                               HPROPSHEETPAGE* pages) override {
        if (count < 0 || (count > 0 && !pages)) return E_INVALIDARG;
        for (std::int32_t i = 0; i < count; ++i) handles.push_back(pages[i]);
        return S_OK;
    }

    std::vector<HPROPSHEETPAGE> handles;

private:
    ReferenceCount references_;
};

SettingsService::~SettingsService() {
    if (provider_) provider_->Release();
}

HRESULT STDMETHODCALLTYPE SettingsService::QueryInterface(REFIID iid, void** object) {
    return QueryOne(static_cast<IKorvanSettingsService*>(this), IID_IKorvanSettingsService, iid, object);
}

HRESULT STDMETHODCALLTYPE SettingsService::RegisterProvider(const OLECHAR*,
                                                            IKorvanPropertyPageProvider* provider,
                                                            std::int32_t) {
    if (!provider) return E_POINTER;
    if (provider_ == provider) return S_OK;
    if (provider_) provider_->Release();
    provider->AddRef();
    provider_ = provider;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SettingsService::UnregisterProvider(
    IKorvanPropertyPageProvider* provider) {
    if (!provider_ || provider != provider_) return S_FALSE;
    provider_->Release();
    provider_ = nullptr;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SettingsService::QueryProvider(IKorvanPropertyPageProvider* provider) {
    return provider && provider == shown_ ? S_OK : E_FAIL;
}

HRESULT STDMETHODCALLTYPE SettingsService::ShowSettings(IKorvanPropertyPageProvider* provider,
                                                        std::int32_t) {
    if (!provider || provider != provider_) return E_INVALIDARG;
    sheetError_.clear();
    PageAdder adder;
    HRESULT result = provider->AddPages(&adder);
    if (adder.handles.empty()) {
        sheetError_ = "the plug-in added no settings pages";
        return FAILED(result) ? result : E_FAIL;
    }
    // Pages that were added are released through the sheet even when adding failed.
    std::unique_ptr<Sheet> sheet = system_.MakeSheet(adder.handles, &sheetError_);
    if (!sheet) return E_UNEXPECTED;
    if (SUCCEEDED(result) && handler_) {
        shown_ = provider;
        result = handler_(*sheet);
        shown_ = nullptr;
    }
    return result;
}

}  // namespace knqp
