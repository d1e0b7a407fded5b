// The host's programmer menu: the plug-in registers its menu provider, the host builds the menu
// from it and runs its commands as a user choosing them would.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/ide/com_object.h"
#include "host/ide/host_observer.h"
#include "hostapi/host_objects.h"
#include "hostapi/host_services.h"
#include "hostapi/plugin_interfaces.h"

namespace knqp {

class HostMenu final : public IKorvanMenu, public IKorvanCommandState {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    KNQP_IUNKNOWN_METHODS(references_)

    HRESULT STDMETHODCALLTYPE AddItem(const KorvanMenuItem* item) override;
    HRESULT STDMETHODCALLTYPE RemoveItem(std::int32_t id) override;
    HRESULT STDMETHODCALLTYPE SetCommandState(std::int32_t id, std::int32_t disabled) override;

    struct Item {
        std::int32_t id;
        bool separator;
        std::string text;
    };
    const std::vector<Item>& Items() const { return items_; }
    // The state the provider last gave `id`: true when usable.
    bool Usable(std::int32_t id) const;
    void Observe(HostObserver* observer) { observer_ = observer; }

private:
    ReferenceCount references_;
    std::vector<Item> items_;
    std::map<std::int32_t, bool> disabled_;
    HostObserver* observer_ = nullptr;
};

class MenuService final : public IKorvanMenuService {
public:
    ~MenuService();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    KNQP_IUNKNOWN_METHODS(references_)

    HRESULT STDMETHODCALLTYPE Register(IKorvanMenuProvider* provider, REFGUID group) override;
    HRESULT STDMETHODCALLTYPE Unregister(IKorvanMenuProvider* provider) override;

    // Builds the menu from the registered provider; false when none is registered.
    bool Build();
    // Asks the provider whether `id` is usable, then chooses it; false when it is greyed.
    bool Choose(std::int32_t id, HRESULT* result);
    // Takes the entries away again, as the host does before the plug-in shuts down.
    void Remove();
    void Observe(HostObserver* observer) {
        observer_ = observer;
        menu_.Observe(observer);
    }

private:
    ReferenceCount references_;
    IKorvanMenuProvider* provider_ = nullptr;
    HostMenu menu_;
    bool built_ = false;
    HostObserver* observer_ = nullptr;
};

}  // namespace knqp
