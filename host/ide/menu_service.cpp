/*
 * Keeps the menu that a registered provider fills and runs its commands. MenuService holds one
 * provider and passes its own HostMenu to it; the provider calls back into that HostMenu to add
 * items and set command states. Register must come before Build, and Choose builds the menu itself
 * when needed. Whether a command runs depends on the state recorded in HostMenu, not on its item
 * list.
 */
#include "host/ide/menu_service.h"

#include <algorithm>
#include <cstdio>

#include "host/ide/utf16.h"

namespace knqp {

HRESULT STDMETHODCALLTYPE HostMenu::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IKorvanMenu) {
        *object = static_cast<IKorvanMenu*>(this);
    } else if (iid == IID_IKorvanCommandState) {
        *object = static_cast<IKorvanCommandState*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE HostMenu::AddItem(const KorvanMenuItem* item) {
    Reported reported(observer_, [&] {
        // The null test is repeated here because this text may be made for a call that the check
        // below rejects.
        if (!item) return std::string("AddItem()");
        char flags[16];
        std::snprintf(flags, sizeof flags, "%08X", static_cast<unsigned>(item->flags));
        return "AddItem(" + std::to_string(item->commandId) + "," + flags + "," +
               std::to_string(item->kind) + "," + (item->text ? ToUtf8(item->text) : "-") + ")";
    });
    if (!item) return E_POINTER;
    // A separator gets an empty text whatever its item carries.
    items_.push_back(Item{item->commandId, item->kind == kMenuSeparator,
                          item->kind == kMenuSeparator ? std::string() : ToUtf8(item->text)});
    return reported(S_OK);
}

HRESULT STDMETHODCALLTYPE HostMenu::RemoveItem(std::int32_t id) {
    Reported reported(observer_, [&] { return "RemoveItem(" + std::to_string(id) + ")"; });
    auto it = std::find_if(items_.begin(), items_.end(),
                           [id](const Item& item) { return item.id == id; });
    // Takes out the first item with this id; a state recorded for the id stays in disabled_.
    if (it == items_.end()) return E_INVALIDARG;
    items_.erase(it);
    return reported(S_OK);
}

HRESULT STDMETHODCALLTYPE HostMenu::SetCommandState(std::int32_t id, std::int32_t disabled) {
    Reported reported(observer_, [&] {
        return "SetCommandState(" + std::to_string(id) + "," + std::to_string(disabled) + ")";
    });
    disabled_[id] = disabled != 0;
    return reported(S_OK);
}

// An id that was never given a state counts as unusable, just like a disabled one.
bool HostMenu::Usable(std::int32_t id) const {
    auto it = disabled_.find(id);
    return it != disabled_.end() && !it->second;
}

MenuService::~MenuService() {
    if (provider_) provider_->Release();
}

HRESULT STDMETHODCALLTYPE MenuService::QueryInterface(REFIID iid, void** object) {
    return QueryOne(static_cast<IKorvanMenuService*>(this), IID_IKorvanMenuService, iid, object);
}

HRESULT STDMETHODCALLTYPE MenuService::Register(IKorvanMenuProvider* provider, REFGUID group) {
    Reported reported(observer_, [&] { return "MenuRegister(" + GroupName(group) + ")"; });
    if (!provider) return E_POINTER;
    // Registering the same provider again is refused too, until Unregister has run.
    if (provider_) return E_UNEXPECTED;  // one programmer at a time
    provider->AddRef();
    provider_ = provider;
    return reported(S_OK);
}

HRESULT STDMETHODCALLTYPE MenuService::Unregister(IKorvanMenuProvider* provider) {
    Reported reported(observer_, [] { return std::string("MenuUnregister"); });
    if (!provider_ || provider != provider_) return E_INVALIDARG;
    provider_->Release();
    provider_ = nullptr;
    built_ = false;
    return reported(S_OK);
}

bool MenuService::Build() {
    if (!provider_) return false;
    // A failed BuildMenu leaves built_ false, so the next call tries again; after a success the
    // provider is not asked twice.
    if (!built_) built_ = SUCCEEDED(provider_->BuildMenu(&menu_));
    return built_;
}

bool MenuService::Choose(std::int32_t id, HRESULT* result) {
    if (!Build()) return false;
    // Gives the provider the chance to refresh the state of id in menu_ before Usable reads it.
    provider_->UpdateCommand(&menu_, id);
    if (!menu_.Usable(id)) return false;
    // From here the answer is true even when the command fails; the failure travels in result.
    HRESULT hr = provider_->ExecuteCommand(0, id);
    if (result) *result = hr;
    return true;
}

void MenuService::Remove() {
    // The provider stays registered, so a later Build can fill the menu again.
    if (provider_ && built_) provider_->RemoveMenu(&menu_);
    built_ = false;
}

}  // namespace knqp
