// The settings pages as the plug-in hands them to the host's sheet, and their locking around an
// operation.
#include "hostapi/host_objects.h"
#include "hostapi/host_services.h"
#include "platform/ui.h"
#include "plugin/boot_loader_intef.h"

namespace {

// Runs `action` on the Communications page when the host reports this provider's sheet.
template <typename Action>
void WithHeldCommunicationsPage(BootLoaderIntef& plugin, Action action) {
    IKorvanSettingsService* settings = plugin.QuerySettingsService();
    if (settings == nullptr) return;
    if (SUCCEEDED(settings->QueryProvider(static_cast<IKorvanPropertyPageProvider*>(&plugin))) &&
        plugin.communicationsPage != nullptr) {
        action(plugin.communicationsPage);
    }
    settings->Release();
}

}  // namespace

IKorvanSettingsService* BootLoaderIntef::QuerySettingsService() {
    if (!links.Host()) return nullptr;
    void* settings = nullptr;
    if (FAILED(links.Host()->QueryInterface(IID_IKorvanSettingsService, &settings))) return nullptr;
    return static_cast<IKorvanSettingsService*>(settings);
}

void BootLoaderIntef::UnregisterSettingsProvider() {
    IKorvanSettingsService* settings = QuerySettingsService();
    if (settings == nullptr) return;
    settings->UnregisterProvider(static_cast<IKorvanPropertyPageProvider*>(this));
    settings->Release();
}

HRESULT BootLoaderIntef::AddPages(IKorvanPageAdder* adder) {
    if (adder == nullptr) return E_POINTER;
    if (state == nullptr) return E_UNEXPECTED;
    *pageLink = pages::PageLink{this, state.get(), deviceFamily.get()};
    const pages::PageContext context{pageLink, links.PlatformServices().get(),
                                     platform::ModuleInstance()};
    HPROPSHEETPAGE handles[2] = {};
    std::int32_t count = 0;
    // A page that could not be made is left out rather than handed over as a null page.
    communicationsPage = pages::CreateCommunicationsPage(context, &handles[count]);
    if (communicationsPage != nullptr && handles[count] != nullptr) ++count;
    memoryRangesPage = pages::CreateMemoryRangesPage(context, &handles[count]);
    if (memoryRangesPage != nullptr && handles[count] != nullptr) ++count;
    if (count == 0) return E_OUTOFMEMORY;
    return adder->AddPropertyPages(count, handles);
}

void BootLoaderIntef::LockCommunicationsPage() {
    WithHeldCommunicationsPage(*this, pages::DisablePortControls);
}

void BootLoaderIntef::UnlockCommunicationsPage() {
    WithHeldCommunicationsPage(*this, pages::EnablePortControls);
}

void BootLoaderIntef::PageDestroyed(const void* page) {
    if (page == communicationsPage) communicationsPage = nullptr;
    if (page == memoryRangesPage) memoryRangesPage = nullptr;
}
