// Everything an operation runs in: the state block of the selected device, its family rules, the
// transport, the host's services, the queue of the worker's messages and the worker itself. It is
// the engine's host; the COM object only answers the host's calls and hands them on to it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "device/device_family.h"
#include "device/programmer_state.h"
#include "engine/engine_host.h"
#include "hostapi/plugin_interfaces.h"
#include "platform/com.h"
#include "plugin/host_links.h"
#include "plugin/operation_runner.h"
#include "plugin/port_settings.h"
#include "transport/transport.h"

class SettingsPagesHost;

// The plug-in object's tables that the context hands to the host when it registers, advises or
// keeps the object alive for a worker.
struct PluginTables {
    IKorvanMenuProvider* menu = nullptr;
    IKorvanToolbarProvider* toolbar = nullptr;
    IKorvanMemorySink* sink = nullptr;  // also the reference a worker holds
};

class OperationContext final : public EngineHost {
public:
    OperationContext(const PluginTables& tables, SettingsPagesHost& pages);
    OperationContext(const OperationContext&) = delete;
    OperationContext& operator=(const OperationContext&) = delete;

    // The host's calls, as the plug-in object receives them.
    HRESULT SetHost(IUnknown* hostObject);
    HRESULT Initialize();
    HRESULT Shutdown();
    // True while something is held that Shutdown gives back.
    bool Holding() { return links.Host() || state != nullptr; }
    // Starts `operationCode` unless one runs or there is no device.
    HRESULT Request(std::int32_t operationCode, const char* statusWord);
    bool Enabled() const { return state != nullptr && state->enabled == 1; }

    // EngineHost. Output goes to the plug-in's tab, from any thread.
    void OutputMessage(const char* text) override;
    void OutputLine(const char* text) override;
    bool ReadImage(std::uint32_t kind, std::uint32_t address, std::uint32_t count,
                   std::uint8_t* buffer) override;
    void WriteImage(std::uint32_t kind, std::uint32_t address, std::uint32_t count,
                    const std::uint8_t* buffer) override;
    void MarkChanged(int area) override;
    bool AskYesNo(const char* text, const char* caption) override;
    void SetOperationRunning(int value) override;

    // Host's thread only.
    void FlushOutput();
    void ProgressTick();
    // Keeps the port choice in the settings file; says so when it cannot.
    void WritePortSetting();

    HostLinks& Links() { return links; }
    ProgrammerState* State() { return state.get(); }
    DeviceFamily* Family() { return deviceFamily.get(); }
    Transport* Port() { return transport.get(); }
    // Set before Initialize, a test's directory replaces the module's.
    void SetModuleDirectory(const char* directory) { moduleDirectoryOverride = directory; }

private:
    // The worker thread's body, given the context it runs in.
    static void Work(void* context);

    void RunFirstTimePath();
    bool RunRepeatPath();
    void ConnectMemoryImages();
    void DisconnectMemoryImages();
    void Output(const char* text);
    void WriteToTab(const char* text);
    void StartOperation(const char* statusWord);
    // The host's side of an operation's end: toolbar, page and change notifications.
    void EndOperation();

    const PluginTables tables;
    SettingsPagesHost& pages;
    HostLinks links;
    std::unique_ptr<DeviceFamily> deviceFamily;
    std::unique_ptr<ProgrammerState> state;
    std::unique_ptr<Transport> transport;
    // Written by the worker, consumed by the progress timer.
    std::atomic<std::int32_t> programChanged{0};
    std::atomic<std::int32_t> idChanged{0};
    std::atomic<std::int32_t> eepromChanged{0};
    std::atomic<std::int32_t> configChanged{0};
    PortSettings portSettings;
    const char* moduleDirectoryOverride = nullptr;
    // Declared last: destroyed first, so its worker is joined before anything it uses goes.
    OperationRunner runner;
};
