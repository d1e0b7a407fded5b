// The pages' side of the plug-in: the Communications and Memory Ranges pages it hands to the
// host's sheet, the link they reach the current device through, and their locking while an
// operation runs. Host's thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "hostapi/host_services.h"
#include "hostapi/plugin_interfaces.h"
#include "pages/property_pages.h"
#include "platform/com.h"

class OperationContext;

class SettingsPagesHost final : public pages::PageHost {
public:
    // `provider` is the plug-in object's table that the host knows the pages' sheet by.
    SettingsPagesHost(OperationContext& context, IKorvanPropertyPageProvider* provider);
    SettingsPagesHost(const SettingsPagesHost&) = delete;
    SettingsPagesHost& operator=(const SettingsPagesHost&) = delete;

    // PageHost
    void WritePortSetting() override;
    void OutputMessage(const char* text) override;
    void ShowHelp(int contextId) override;
    void PageDestroyed(const void* page) override;

    HRESULT AddPages(IKorvanPageAdder* adder);
    // The menu's Settings: registers the provider and shows the sheet unless the host has it.
    HRESULT ShowSettings();
    // Points a sheet still open at the current state and family.
    void Attach(ProgrammerState* state, const DeviceFamily* family);
    // Pages that outlive the state find nothing to edit.
    void Detach();
    void LockCommunicationsPage();
    void UnlockCommunicationsPage();
    // The host forgets this provider, so that its next sheet asks for fresh pages.
    void UnregisterSettingsProvider();

    pages::CommunicationsPage* Communications() const { return communicationsPage; }
    pages::MemoryRangesPage* MemoryRanges() const { return memoryRangesPage; }

private:
    // The host's settings service with a reference for the caller, or null.
    IKorvanSettingsService* QuerySettingsService();
    template <typename Action>
    void WithHeldCommunicationsPage(Action action);

    OperationContext& context;
    IKorvanPropertyPageProvider* const provider;
    pages::CommunicationsPage* communicationsPage = nullptr;
    pages::MemoryRangesPage* memoryRangesPage = nullptr;
    // Shared with every page handed out; emptied when the state and family it names go.
    std::shared_ptr<pages::PageLink> pageLink = std::make_shared<pages::PageLink>();
};
