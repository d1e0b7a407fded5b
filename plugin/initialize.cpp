// Initialize: builds the state of the selected device, the first time with the host's user
// interface, later (another device selected) keeping the port and the enabled state.
#include "device/device_family.h"
#include "hostapi/device_database.h"
#include "hostapi/host_objects.h"
#include "hostapi/host_services.h"
#include "platform/wide_text.h"
#include "plugin/boot_loader_intef.h"
#include "plugin/process_state.h"
#include "transport/serial_port_transport.h"

namespace {
constexpr char kProgrammerName[] = "Vantrel Quick Programmer";
constexpr char kToolbarName[] = "KN Quick Programmer";
constexpr char kStatusName[] = "KORVAN QP";
constexpr std::int32_t kUnusedDatabaseProperty = 153;
}  // namespace

HRESULT BootLoaderIntef::Initialize(std::int32_t) {
    // The repeat path replaces what a running worker reads.
    WaitForOperation();
    flushInProgress = 0;
    activePlugin = this;
    // The host offers the toolbar again if it wants it greyed and ungreyed.
    if (toolbar != nullptr) toolbar->Release();
    toolbar = nullptr;

    if (host == nullptr) return E_UNEXPECTED;
    DeviceDatabase* database = nullptr;
    const HRESULT found = host->GetDeviceDatabase(&database);
    if (FAILED(found)) return found;
    if (database == nullptr) return E_POINTER;
    deviceDatabase = database;
    std::int32_t ignored = 0;
    deviceDatabase->GetProperty(kUnusedDatabaseProperty, &ignored);

    // The repeat path relies on the state of this object's own first initialisation.
    if (instanceInitialised == 1 && state != nullptr) {
        reinitialising = 1;
    } else {
        reinitialising = 0;
        instanceInitialised = 1;
    }
    bool restartEnable = false;
    if (reinitialising == 0) {
        RunFirstTimePath();
    } else {
        restartEnable = RunRepeatPath();
    }

    reinitialising = 0;
    state->enabled = 0;
    for (int slot = 0; slot < kImageSlots; ++slot) {
        memoryImages[slot] = nullptr;
        memoryEvents[slot] = nullptr;
    }
    programChanged = 0;
    idChanged = 0;
    eepromChanged = 0;
    configChanged = 0;
    deviceFamily = CreateDeviceFamily(*state);
    state->ResetSelections(*deviceFamily);
    ConnectMemoryImages();
    if (restartEnable) Enable();
    return S_OK;
}

void BootLoaderIntef::RunFirstTimePath() {
    ComputeModuleDirectory();

    if (outputWindow == nullptr) host->GetOutputWindow(&outputWindow);
    if (outputWindow != nullptr) {
        const platform::WideText name(kProgrammerName);
        outputWindow->CreateTab(&outputTab, name.get(), 0);
        outputWindow->ActivateTab(outputTab);
    }
    if (menuService == nullptr) {
        if (SUCCEEDED(host->QueryInterface(IID_IKorvanMenuService,
                                           reinterpret_cast<void**>(&menuService)))) {
            menuService->Register(static_cast<IKorvanMenuProvider*>(this), ProgrammerGroupId);
        } else {
            menuService = nullptr;
        }
    }
    if (toolbarService == nullptr) {
        if (SUCCEEDED(host->QueryInterface(IID_IKorvanToolbarService,
                                           reinterpret_cast<void**>(&toolbarService)))) {
            const platform::WideText name(kToolbarName);
            toolbarService->Register(name.get(), static_cast<IKorvanToolbarProvider*>(this),
                                     ProgrammerGroupId);
        } else {
            toolbarService = nullptr;
        }
    }
    if (statusBar == nullptr) host->GetStatusBar(&statusBar);
    if (statusBar != nullptr) {
        const platform::WideText name(kStatusName);
        statusBar->SetStatusText(1, name.get());
    }

    state = std::make_unique<ProgrammerState>(deviceDatabase);
    state->comPortIndex = ReadPortSetting();
    transport = std::make_unique<SerialPortTransport>(*state, moduleDirectory);
}

bool BootLoaderIntef::RunRepeatPath() {
    const std::int32_t wasEnabled = state->enabled;
    const std::int32_t port = state->comPortIndex;
    // The old family refers to the old state: both go before the new state is built.
    deviceFamily.reset();
    state.reset();
    state = std::make_unique<ProgrammerState>(deviceDatabase);
    state->enabled = wasEnabled;
    state->comPortIndex = port;
    if (port == 4) state->usbMode = 1;
    if (transport != nullptr) transport->Close();

    // The host asks for fresh pages for the new device.
    UnregisterSettingsProvider();
    DisconnectMemoryImages();
    return wasEnabled == 1;
}
