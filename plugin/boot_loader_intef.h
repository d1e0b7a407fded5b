// The plug-in object: the one COM object the host creates. It answers the host's plug-in
// interfaces, holds the references to host services, owns the state block, the family rules and
// the transport, and queues the messages of a running operation.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "device/device_family.h"
#include "device/programmer_state.h"
#include "engine/engine_host.h"
#include "hostapi/bootloader_intef.h"
#include "hostapi/host_objects.h"
#include "hostapi/host_services.h"
#include "hostapi/platform_services.h"
#include "hostapi/plugin_interfaces.h"
#include "pages/property_pages.h"
#include "platform/com.h"
#include "plugin/host_links.h"
#include "plugin/operation_runner.h"
#include "plugin/port_settings.h"
#include "transport/transport.h"

struct DeviceDatabase;
struct IKorvanToolHost;
struct IKorvanMenuService;
struct IKorvanToolbarService;
struct IKorvanSettingsService;
struct IKorvanStatusBar;
struct IKorvanOutputWindow;
struct IKorvanMemoryImage;
struct IKorvanEventSource;
struct IKnPlatformServices;

class BootLoaderIntef final : public IBootLoaderIntef,
                              public ISupportErrorInfo,
                              public IKorvanToolPlugin,
                              public IKorvanProgrammer,
                              public IKorvanMenuProvider,
                              public IKorvanToolExtension,
                              public IKorvanPropertyPageProvider,
                              public IKorvanMemorySink,
                              public IKorvanToolbarProvider,
                              public EngineHost,
                              public pages::PageHost {
public:
    static constexpr int kMenuItemCapacity = 50;

    BootLoaderIntef();
    ~BootLoaderIntef() override;
    BootLoaderIntef(const BootLoaderIntef&) = delete;
    BootLoaderIntef& operator=(const BootLoaderIntef&) = delete;

    // IUnknown, for every table.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // ISupportErrorInfo
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override;

    // IKorvanToolPlugin
    HRESULT STDMETHODCALLTYPE GetName(OLECHAR** name) override;
    HRESULT STDMETHODCALLTYPE SetHost(IUnknown* hostObject) override;
    HRESULT STDMETHODCALLTYPE Initialize(std::int32_t reserved) override;
    HRESULT STDMETHODCALLTYPE Shutdown() override;
    HRESULT STDMETHODCALLTYPE Ping() override;

    // IKorvanProgrammer (and IKorvanProgrammer2); Reserved3 also serves IKorvanToolExtension.
    HRESULT STDMETHODCALLTYPE Reserved3(std::int32_t reserved) override;
    HRESULT STDMETHODCALLTYPE Reserved4(std::int32_t reserved, std::int32_t extra) override;
    HRESULT STDMETHODCALLTYPE Program() override;
    HRESULT STDMETHODCALLTYPE Verify() override;
    HRESULT STDMETHODCALLTYPE Read() override;
    HRESULT STDMETHODCALLTYPE BlankCheck() override;
    HRESULT STDMETHODCALLTYPE Erase() override;
    HRESULT STDMETHODCALLTYPE Enable() override;
    // Reached from the menu only.
    HRESULT Disable();

    // IKorvanMenuProvider
    HRESULT STDMETHODCALLTYPE BuildMenu(IKorvanMenu* menu) override;
    HRESULT STDMETHODCALLTYPE RemoveMenu(IKorvanMenu* menu) override;
    HRESULT STDMETHODCALLTYPE ExecuteCommand(std::int32_t reserved, std::int32_t id) override;
    HRESULT STDMETHODCALLTYPE UpdateCommand(IKorvanCommandState* commandState,
                                            std::int32_t id) override;

    // IKorvanToolExtension
    HRESULT STDMETHODCALLTYPE Reserved4(std::int32_t reserved) override;

    // IKorvanPropertyPageProvider
    HRESULT STDMETHODCALLTYPE AddPages(IKorvanPageAdder* adder) override;

    // IKorvanMemorySink
    HRESULT STDMETHODCALLTYPE MemoryChanged(std::int32_t a, std::int32_t b,
                                            std::int32_t c) override;

    // IKorvanToolbarProvider
    HRESULT STDMETHODCALLTYPE CreateToolbar(IKorvanToolbar* hostToolbar) override;
    HRESULT STDMETHODCALLTYPE DestroyToolbar(IKorvanToolbar* hostToolbar) override;
    HRESULT STDMETHODCALLTYPE ToolbarCommand(std::int32_t reserved, std::int32_t id,
                                             std::int32_t extra) override;
    HRESULT STDMETHODCALLTYPE Reserved6(std::int32_t reserved, std::int32_t extra) override;

    // Output to the plug-in's tab, from any thread.
    void OutputMessage(const char* text) override;
    void OutputLine(const char* text) override;
    // Host's thread only.
    void FlushOutput();
    void WriteToTab(const char* text);

    // EngineHost, for the worker thread.
    bool ReadImage(std::uint32_t kind, std::uint32_t address, std::uint32_t count,
                   std::uint8_t* buffer) override;
    void WriteImage(std::uint32_t kind, std::uint32_t address, std::uint32_t count,
                    const std::uint8_t* buffer) override;
    void MarkChanged(int area) override;
    bool AskYesNo(const char* text, const char* caption) override;
    void SetOperationRunning(int value) override;

    // PageHost, for the settings pages.
    void WritePortSetting() override;
    void ShowHelp(int contextId) override;
    void PageDestroyed(const void* page) override;

    // Operations, on the host's thread.
    void StartOperation(const char* statusWord);
    void ProgressTick();
    void LockCommunicationsPage();
    void UnlockCommunicationsPage();
    // The host's settings service with a reference for the caller, or null.
    IKorvanSettingsService* QuerySettingsService();
    // The host forgets this provider, so that its next sheet asks for fresh pages.
    void UnregisterSettingsProvider();

    // Settings file.
    void ComputeModuleDirectory();
    int ReadPortSetting();

    HostLinks links;

    std::int32_t menuItemIds[kMenuItemCapacity] = {};
    std::uint32_t menuItemCount = 0;
    pages::CommunicationsPage* communicationsPage = nullptr;
    pages::MemoryRangesPage* memoryRangesPage = nullptr;
    // Shared with every page handed out; emptied when the state and family it names go.
    std::shared_ptr<pages::PageLink> pageLink = std::make_shared<pages::PageLink>();
    std::unique_ptr<DeviceFamily> deviceFamily;
    std::unique_ptr<ProgrammerState> state;
    std::unique_ptr<Transport> transport;
    // Written by the worker, consumed by the progress timer.
    std::atomic<std::int32_t> programChanged{0};
    std::atomic<std::int32_t> idChanged{0};
    std::atomic<std::int32_t> eepromChanged{0};
    std::atomic<std::int32_t> configChanged{0};
    PortSettings portSettings;
    // Set before Initialize, a test's directory replaces the module's.
    const char* moduleDirectoryOverride = nullptr;

private:
    HRESULT Request(std::int32_t operationCode, const char* statusWord);
    void RunFirstTimePath();
    bool RunRepeatPath();
    void ConnectMemoryImages();
    void DisconnectMemoryImages();
    void Output(const char* text);
    // The host's side of an operation's end: toolbar, page and change notifications.
    void EndOperation();

    static constexpr ULONG kDestroying = 0x40000000;
    ULONG refCount = 0;
    // Declared last: destroyed first, so its worker is joined before anything it uses goes.
    OperationRunner runner;
};

// The worker thread's body: runs the operation stored in the object's state.
void RunWorker(void* plugin);
