// The host's services object as the plug-in gets it at SetHost: the device database, the memory
// images, the output window and the status bar, and by QueryInterface the menu, toolbar and
// settings services, the host's own change events and, where the system has them, the platform
// services.
#pragma once

#include <map>
#include <memory>

#include "host/ide/com_object.h"
#include "host/ide/host_system.h"
#include "host/ide/memory_image.h"
#include "host/ide/menu_service.h"
#include "host/ide/output_window.h"
#include "host/ide/settings_service.h"
#include "host/ide/status_bar.h"
#include "host/ide/toolbar_service.h"
#include "hostapi/device_database.h"
#include "hostapi/host_services.h"

namespace knqp {

// A host without a toolbar leaves `toolbar` null.
struct HostParts {
    DeviceDatabase* database;  // lent to the plug-in; owned by the caller
    OutputWindow* output;
    StatusBar* statusBar;
    MenuService* menu;
    ToolbarService* toolbar;
    SettingsService* settings;
    HostSystem* system;
};

class ToolHost final : public IKorvanToolHost, public IKorvanEventSource {
public:
    explicit ToolHost(const HostParts& parts) : parts_(parts) {}
    ~ToolHost();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    KNQP_IUNKNOWN_METHODS(references_)

    HRESULT STDMETHODCALLTYPE GetDeviceDatabase(DeviceDatabase** database) override;
    HRESULT STDMETHODCALLTYPE GetMemoryImage(std::uint32_t kind,
                                             IKorvanMemoryImage** image) override;
    HRESULT STDMETHODCALLTYPE GetOutputWindow(IKorvanOutputWindow** window) override;
    HRESULT STDMETHODCALLTYPE GetStatusBar(IKorvanStatusBar** statusBar) override;

    HRESULT STDMETHODCALLTYPE Advise(IKorvanMemorySink* sink, std::int32_t cookie) override;
    HRESULT STDMETHODCALLTYPE Unadvise(IKorvanMemorySink* sink, std::int32_t cookie) override;
    HRESULT STDMETHODCALLTYPE NotifyChanged(IKorvanMemorySink* sink) override;

    // The images are made by the session before Initialize; a kind without one gets E_FAIL.
    void AddImage(std::unique_ptr<MemoryImage> image);
    MemoryImage* Image(std::uint32_t kind);
    // The watcher of every call on the host's objects, the images among them; null for none.
    void Observe(HostObserver* observer);

private:
    ReferenceCount references_;
    HostParts parts_;
    std::map<std::uint32_t, std::unique_ptr<MemoryImage>> images_;
    HostObserver* observer_ = nullptr;
};

}  // namespace knqp
