#include "host/ide/toolbar_service.h"

#include "host/ide/utf16.h"

namespace knqp {

HRESULT STDMETHODCALLTYPE HostToolbar::QueryInterface(REFIID iid, void** object) {
    return QueryOne(static_cast<IKorvanToolbar*>(this), IID_IKorvanToolbar, iid, object);
}

HRESULT STDMETHODCALLTYPE HostToolbar::AddBitmap(std::int32_t, HBITMAP, std::int32_t,
                                                 std::uint32_t) {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE HostToolbar::AddButton(const KorvanToolbarButton* button) {
    if (!button) return E_POINTER;
    buttons_[button->commandId] = Button{ToUtf8(button->caption), false};
    return S_OK;
}

HRESULT STDMETHODCALLTYPE HostToolbar::RemoveButton(std::int32_t id) {
    return buttons_.erase(id) ? S_OK : E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE HostToolbar::SetButtonState(std::int32_t id, std::int32_t disabled) {
    auto it = buttons_.find(id);
    if (it == buttons_.end()) return E_INVALIDARG;
    it->second.disabled = disabled != 0;
    return S_OK;
}

ToolbarService::~ToolbarService() {
    if (provider_) provider_->Release();
}

HRESULT STDMETHODCALLTYPE ToolbarService::QueryInterface(REFIID iid, void** object) {
    return QueryOne(static_cast<IKorvanToolbarService*>(this), IID_IKorvanToolbarService, iid, object);
}

HRESULT STDMETHODCALLTYPE ToolbarService::Register(const OLECHAR*,
                                                   IKorvanToolbarProvider* provider, REFGUID) {
    if (!provider) return E_POINTER;
    if (provider_) return E_UNEXPECTED;
    provider->AddRef();
    provider_ = provider;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ToolbarService::Unregister(IKorvanToolbarProvider* provider) {
    if (!provider_ || provider != provider_) return E_INVALIDARG;
    provider_->Release();
    provider_ = nullptr;
    created_ = false;
    return S_OK;
}

void ToolbarService::Create() {
    if (provider_ && !created_) created_ = SUCCEEDED(provider_->CreateToolbar(&toolbar_));
}

void ToolbarService::Destroy() {
    if (provider_ && created_) provider_->DestroyToolbar(&toolbar_);
    created_ = false;
}

}  // namespace knqp
