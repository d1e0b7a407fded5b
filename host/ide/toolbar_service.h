// The host's toolbar: the plug-in registers its toolbar provider and fills the toolbar once the
// host has made it. knqp shows no toolbar; it keeps the buttons so that a test or a reader can
// see what the plug-in offers.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "host/ide/com_object.h"
#include "host/ide/host_observer.h"
#include "hostapi/host_objects.h"
#include "hostapi/host_services.h"
#include "hostapi/plugin_interfaces.h"

namespace knqp {

class HostToolbar final : public IKorvanToolbar {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    KNQP_IUNKNOWN_METHODS(references_)

    HRESULT STDMETHODCALLTYPE AddBitmap(std::int32_t count, HBITMAP bitmap, std::int32_t reserved,
                                        std::uint32_t maskColour) override;
    HRESULT STDMETHODCALLTYPE AddButton(const KorvanToolbarButton* button) override;
    HRESULT STDMETHODCALLTYPE RemoveButton(std::int32_t id) override;
    HRESULT STDMETHODCALLTYPE SetButtonState(std::int32_t id, std::int32_t disabled) override;

    struct Button {
        std::string caption;
        bool disabled = false;
    };
    const std::map<std::int32_t, Button>& Buttons() const { return buttons_; }
    // The bitmap of the buttons' images, as the plug-in handed it over.
    HBITMAP Bitmap() const { return bitmap_; }
    void Observe(HostObserver* observer) { observer_ = observer; }

private:
    ReferenceCount references_;
    std::map<std::int32_t, Button> buttons_;
    HBITMAP bitmap_ = nullptr;
    HostObserver* observer_ = nullptr;
};

class ToolbarService final : public IKorvanToolbarService {
public:
    ~ToolbarService();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    KNQP_IUNKNOWN_METHODS(references_)

    HRESULT STDMETHODCALLTYPE Register(const OLECHAR* name, IKorvanToolbarProvider* provider,
                                       REFGUID group) override;
    HRESULT STDMETHODCALLTYPE Unregister(IKorvanToolbarProvider* provider) override;

    // Makes the toolbar and lets the provider fill it; takes it down again.
    void Create();
    void Destroy();
    void Observe(HostObserver* observer) {
        observer_ = observer;
        toolbar_.Observe(observer);
    }

private:
    ReferenceCount references_;
    IKorvanToolbarProvider* provider_ = nullptr;
    HostToolbar toolbar_;
    bool created_ = false;
    HostObserver* observer_ = nullptr;
};

}  // namespace knqp
