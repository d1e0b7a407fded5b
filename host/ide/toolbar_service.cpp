/*
 * Keeps the toolbar that the plug-in describes, without drawing it. ToolbarService holds one
 * registered provider; Create lends it the HostToolbar, which the provider fills through AddBitmap
 * and AddButton, and Destroy has the provider take it down. The expected order is Register,
 * Create, Destroy, Unregister, and `created_` makes a call out of turn do nothing.
 */
#include "host/ide/toolbar_service.h"

#include <cstdio>

#include "host/ide/utf16.h"

namespace knqp {

HRESULT STDMETHODCALLTYPE HostToolbar::QueryInterface(REFIID iid, void** object) {
    return QueryOne(static_cast<IKorvanToolbar*>(this), IID_IKorvanToolbar, iid, object);
}

HRESULT STDMETHODCALLTYPE HostToolbar::AddBitmap(std::int32_t count, HBITMAP bitmap,
                                                 std::int32_t reserved, std::uint32_t maskColour) {
    Reported reported(observer_, [&] {
        char mask[16];
        // Pads to six digits, so 0xFF is reported as 0000FF; even eight digits and the final zero
        // fit the buffer.
        std::snprintf(mask, sizeof mask, "%06X", static_cast<unsigned>(maskColour));
        return "AddBitmap(" + std::to_string(count) + "," + std::to_string(reserved) + "," +
               mask + ")";
    });
    bitmap_ = bitmap;
    return reported(S_OK);
}

HRESULT STDMETHODCALLTYPE HostToolbar::AddButton(const KorvanToolbarButton* button) {
    Reported reported(observer_, [&] {
        // The description has its own null case because it does not depend on the check below
        // having passed.
        if (!button) return std::string("AddButton()");
        return "AddButton(" + std::to_string(button->commandId) + "," +
               std::to_string(button->imageSelector) + "," + ToUtf8(button->caption) + ")";
    });
    if (!button) return E_POINTER;
    // A command id already present gets the new caption and is enabled again.
    buttons_[button->commandId] = Button{ToUtf8(button->caption), false};
    return reported(S_OK);
}

HRESULT STDMETHODCALLTYPE HostToolbar::RemoveButton(std::int32_t id) {
    Reported reported(observer_, [&] { return "RemoveButton(" + std::to_string(id) + ")"; });
    // erase returns the number of entries removed, so an unknown id gives 0 and E_INVALIDARG.
    return buttons_.erase(id) ? reported(S_OK) : E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE HostToolbar::SetButtonState(std::int32_t id, std::int32_t disabled) {
    Reported reported(observer_, [&] {
        return "SetButtonState(" + std::to_string(id) + "," + std::to_string(disabled) + ")";
    });
    auto it = buttons_.find(id);
    if (it == buttons_.end()) return E_INVALIDARG;
    // Nonzero values of either sign disable the button.
    it->second.disabled = disabled != 0;
    return reported(S_OK);
}

ToolbarService::~ToolbarService() {
    if (provider_) provider_->Release();
}

HRESULT STDMETHODCALLTYPE ToolbarService::QueryInterface(REFIID iid, void** object) {
    return QueryOne(static_cast<IKorvanToolbarService*>(this), IID_IKorvanToolbarService, iid, object);
}

HRESULT STDMETHODCALLTYPE ToolbarService::Register(const OLECHAR* name,
                                                   IKorvanToolbarProvider* provider,
                                                   REFGUID group) {
    Reported reported(observer_, [&] {
        return "ToolbarRegister(" + ToUtf8(name) + "," + GroupName(group) + ")";
    });
    if (!provider) return E_POINTER;
    // One provider at a time: a second Register is refused, even for the same provider, until
    // Unregister.
    if (provider_) return E_UNEXPECTED;
    provider->AddRef();
    provider_ = provider;
    return reported(S_OK);
}

HRESULT STDMETHODCALLTYPE ToolbarService::Unregister(IKorvanToolbarProvider* provider) {
    Reported reported(observer_, [] { return std::string("ToolbarUnregister"); });
    // The first test matters for a null argument, which would otherwise equal an empty `provider_`
    // and lead to a Release through null.
    if (!provider_ || provider != provider_) return E_INVALIDARG;
    provider_->Release();
    provider_ = nullptr;
    // Cleared so that Create works for the next provider.
    created_ = false;
    return reported(S_OK);
}

void ToolbarService::Create() {
    // If CreateToolbar fails, `created_` stays false: Destroy then skips the provider, and a later
    // Create tries again.
    if (provider_ && !created_) created_ = SUCCEEDED(provider_->CreateToolbar(&toolbar_));
}

void ToolbarService::Destroy() {
    if (provider_ && created_) provider_->DestroyToolbar(&toolbar_);
    created_ = false;
}

}  // namespace knqp
