// Initialize: builds the state of the selected device, the first time with the host's user
// interface, later (another device selected) keeping the port and the enabled state.
#include "device/device_family.h"
#include "hostapi/device_database.h"
#include "hostapi/host_objects.h"
#include "hostapi/host_services.h"
#include "platform/wide_text.h"
#include "plugin/operation_context.h"
#include "plugin/process_state.h"
#include "plugin/settings_pages_host.h"
#include "transport/serial_port_transport.h"

namespace {
constexpr char kProgrammerName[] = "Vantrel Quick Programmer";
constexpr char kToolbarName[] = "KN Quick Programmer";
constexpr char kStatusName[] = "KORVAN QP";
constexpr std::int32_t kUnusedDatabaseProperty = 153;
}  // namespace

HRESULT OperationContext::Initialize() {
    // The repeat path replaces what a running worker reads.
    runner.Reap();
    activeContext = this;
    // The host offers the toolbar again if it wants it greyed and ungreyed.
    links.Toolbar().Reset();

    if (!links.Host()) return E_UNEXPECTED;
    DeviceDatabase* database = nullptr;
    const HRESULT found = links.Host()->GetDeviceDatabase(&database);
    if (FAILED(found)) return found;
    if (database == nullptr) return E_POINTER;
    links.Database() = database;
    std::int32_t ignored = 0;
    links.Database()->GetProperty(kUnusedDatabaseProperty, &ignored);

    // The repeat path relies on the state of this object's own first initialisation.
    const bool repeat = instanceInitialised == 1 && state != nullptr;
    instanceInitialised = 1;
    const bool restartEnable = repeat ? RunRepeatPath() : (RunFirstTimePath(), false);
    state->enabled = 0;
    for (int slot = 0; slot < kImageSlots; ++slot) {
        links.Image(slot) = nullptr;
        links.Events(slot).Reset();
    }
    programChanged = 0;
    idChanged = 0;
    eepromChanged = 0;
    configChanged = 0;
    deviceFamily = CreateDeviceFamily(*state);
    // A sheet still open from before the device change edits the new device's state.
    pages.Attach(state.get(), deviceFamily.get());
    state->ResetSelections(*deviceFamily);
    ConnectMemoryImages();
    if (restartEnable) Request(kEnableOperation, "Enabling");
    return S_OK;
}

void OperationContext::RunFirstTimePath() {
    portSettings.Locate(moduleDirectoryOverride);

    if (!links.OutputWindow()) links.Host()->GetOutputWindow(links.OutputWindow().Receive());
    if (links.OutputWindow()) {
        const platform::WideText name(kProgrammerName);
        links.OutputWindow()->CreateTab(&links.OutputTab(), name.get(), 0);
        links.OutputWindow()->ActivateTab(links.OutputTab());
    }
    if (!links.MenuService() &&
        SUCCEEDED(links.MenuService().Query(links.Host().get(), IID_IKorvanMenuService))) {
        links.MenuService()->Register(tables.menu, ProgrammerGroupId);
    }
    if (!links.ToolbarService() &&
        SUCCEEDED(links.ToolbarService().Query(links.Host().get(), IID_IKorvanToolbarService))) {
        const platform::WideText name(kToolbarName);
        links.ToolbarService()->Register(name.get(), tables.toolbar, ProgrammerGroupId);
    }
    if (!links.StatusBar()) links.Host()->GetStatusBar(links.StatusBar().Receive());
    if (links.StatusBar()) {
        const platform::WideText name(kStatusName);
        links.StatusBar()->SetStatusText(1, name.get());
    }

    state = std::make_unique<ProgrammerState>(links.Database());
    state->comPortIndex = ReadPortChoice(portSettings, *state, *this);
    transport = std::make_unique<SerialPortTransport>(*state, portSettings.Directory());
}

bool OperationContext::RunRepeatPath() {
    const std::int32_t wasEnabled = state->enabled;
    const std::int32_t port = state->comPortIndex;
    // The old family refers to the old state: both go before the new state is built.
    pages.Detach();
    deviceFamily.reset();
    state.reset();
    state = std::make_unique<ProgrammerState>(links.Database());
    state->enabled = wasEnabled;
    state->comPortIndex = port;
    if (port == 4) state->usbMode = 1;
    if (transport != nullptr) transport->Close();

    // The host asks for fresh pages for the new device.
    pages.UnregisterSettingsProvider();
    DisconnectMemoryImages();
    return wasEnabled == 1;
}
