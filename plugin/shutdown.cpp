// Shutdown: joins a running operation, then gives back every host service and the state.
#include "hostapi/host_objects.h"
#include "hostapi/host_services.h"
#include "hostapi/platform_services.h"
#include "platform/ui.h"
#include "platform/wide_text.h"
#include "plugin/operation_context.h"
#include "plugin/process_state.h"
#include "plugin/settings_pages_host.h"

HRESULT OperationContext::Shutdown() {
    // The host keeps its own reference through this call, so the worker's is not the last.
    runner.Reap();
    // A tick still due would reach an object without state.
    runner.StopTimer();
    if (activeContext == this) activeContext = nullptr;

    if (links.Host()) {
        void* events = nullptr;
        if (SUCCEEDED(links.Host()->QueryInterface(IID_IKorvanEventSource, &events)) &&
            events != nullptr) {
            auto* source = static_cast<IKorvanEventSource*>(events);
            source->Unadvise(tables.sink, 0);
            source->Release();
        }
    }
    if (links.OutputWindow() && links.OutputTab() != 0) {
        links.OutputWindow()->CloseTab(links.OutputTab());
        links.OutputWindow()->DeleteTab(links.OutputTab());
    }
    links.OutputWindow().Reset();
    links.OutputTab() = 0;
    if (links.MenuService())
        links.MenuService()->Unregister(tables.menu);
    links.MenuService().Reset();
    if (links.ToolbarService())
        links.ToolbarService()->Unregister(tables.toolbar);
    links.ToolbarService().Reset();
    if (links.Host()) pages.UnregisterSettingsProvider();
    links.Host().Reset();
    if (links.PlatformServices()) platform::SetPlatformServices(nullptr);
    links.PlatformServices().Reset();
    if (links.StatusBar()) {
        const platform::WideText blank(" ");
        links.StatusBar()->StopProgress();
        links.StatusBar()->ClearProgress();
        links.StatusBar()->SetStatusText(3, blank.get());
        links.StatusBar()->SetStatusText(1, blank.get());
    }
    links.StatusBar().Reset();
    pages.Detach();
    deviceFamily.reset();
    if (transport != nullptr) transport->Close();
    transport.reset();
    // Closing says nothing of a file it cannot write: that was said when the port was chosen.
    if (state != nullptr) portSettings.Write(state->comPortIndex, nullptr);
    instanceInitialised = 0;
    DisconnectMemoryImages();
    state.reset();
    links.Toolbar().Reset();
    links.Database() = nullptr;
    return S_OK;
}
