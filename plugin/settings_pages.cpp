// The settings pages as the plug-in hands them to the host's sheet, and their locking around an
// operation.
#include "hostapi/host_objects.h"
#include "hostapi/host_services.h"
#include "platform/ui.h"
#include "platform/wide_text.h"
#include "plugin/operation_context.h"
#include "plugin/settings_pages_host.h"

SettingsPagesHost::SettingsPagesHost(OperationContext& operationContext,
                                     IKorvanPropertyPageProvider* pageProvider)
    : context(operationContext), provider(pageProvider) {}

void SettingsPagesHost::WritePortSetting() { context.WritePortSetting(); }

void SettingsPagesHost::OutputMessage(const char* text) { context.OutputMessage(text); }

// Runs `action` on the Communications page when the host reports this provider's sheet.
template <typename Action>
void SettingsPagesHost::WithHeldCommunicationsPage(Action action) {
    IKorvanSettingsService* settings = QuerySettingsService();
    if (settings == nullptr) return;
    if (SUCCEEDED(settings->QueryProvider(provider)) && communicationsPage != nullptr) {
        action(communicationsPage);
    }
    settings->Release();
}

IKorvanSettingsService* SettingsPagesHost::QuerySettingsService() {
    HostLinks& links = context.Links();
    if (!links.Host()) return nullptr;
    void* settings = nullptr;
    if (FAILED(links.Host()->QueryInterface(IID_IKorvanSettingsService, &settings))) return nullptr;
    return static_cast<IKorvanSettingsService*>(settings);
}

void SettingsPagesHost::UnregisterSettingsProvider() {
    IKorvanSettingsService* settings = QuerySettingsService();
    if (settings == nullptr) return;
    settings->UnregisterProvider(provider);
    settings->Release();
}

HRESULT SettingsPagesHost::ShowSettings() {
    IKorvanSettingsService* settings = QuerySettingsService();
    if (settings == nullptr) return S_OK;
    HRESULT result = settings->QueryProvider(provider);
    if (FAILED(result)) {
        const platform::WideText name("Vantrel Quick Programmer");
        result = settings->RegisterProvider(name.get(), provider, 0);
        if (SUCCEEDED(result)) result = settings->ShowSettings(provider, 0);
    }
    settings->Release();
    return result;
}

void SettingsPagesHost::Attach(ProgrammerState* state, const DeviceFamily* family) {
    *pageLink = pages::PageLink{this, state, family};
}

void SettingsPagesHost::Detach() { *pageLink = pages::PageLink{}; }

HRESULT SettingsPagesHost::AddPages(IKorvanPageAdder* adder) {
    if (adder == nullptr) return E_POINTER;
    if (context.State() == nullptr) return E_UNEXPECTED;
    Attach(context.State(), context.Family());
    const pages::PageContext pageContext{pageLink, context.Links().PlatformServices().get(),
                                         platform::ModuleInstance()};
    HPROPSHEETPAGE handles[2] = {};
    std::int32_t count = 0;
    // A page that could not be made is left out rather than handed over as a null page.
    communicationsPage = pages::CreateCommunicationsPage(pageContext, &handles[count]);
    if (communicationsPage != nullptr && handles[count] != nullptr) ++count;
    memoryRangesPage = pages::CreateMemoryRangesPage(pageContext, &handles[count]);
    if (memoryRangesPage != nullptr && handles[count] != nullptr) ++count;
    if (count == 0) return E_OUTOFMEMORY;
    return adder->AddPropertyPages(count, handles);
}

void SettingsPagesHost::LockCommunicationsPage() {
    WithHeldCommunicationsPage(pages::DisablePortControls);
}

void SettingsPagesHost::UnlockCommunicationsPage() {
    WithHeldCommunicationsPage(pages::EnablePortControls);
}

void SettingsPagesHost::PageDestroyed(const void* page) {
    if (page == communicationsPage) communicationsPage = nullptr;
    if (page == memoryRangesPage) memoryRangesPage = nullptr;
}
