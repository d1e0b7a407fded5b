// Shutdown: joins a running operation, then gives back every host service and the state.
#include "hostapi/host_objects.h"
#include "hostapi/host_services.h"
#include "hostapi/platform_services.h"
#include "platform/ui.h"
#include "platform/wide_text.h"
#include "plugin/boot_loader_intef.h"
#include "plugin/process_state.h"

HRESULT BootLoaderIntef::Shutdown() {
    // The host keeps its own reference through this call, so the worker's is not the last.
    runner.Reap();
    // A tick still due would reach an object without state.
    runner.StopTimer();
    if (activePlugin == this) activePlugin = nullptr;

    if (links.Host()) {
        void* events = nullptr;
        if (SUCCEEDED(links.Host()->QueryInterface(IID_IKorvanEventSource, &events)) &&
            events != nullptr) {
            auto* source = static_cast<IKorvanEventSource*>(events);
            source->Unadvise(static_cast<IKorvanMemorySink*>(this), 0);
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
        links.MenuService()->Unregister(static_cast<IKorvanMenuProvider*>(this));
    links.MenuService().Reset();
    if (links.ToolbarService())
        links.ToolbarService()->Unregister(static_cast<IKorvanToolbarProvider*>(this));
    links.ToolbarService().Reset();
    if (links.Host()) UnregisterSettingsProvider();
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
    // Pages that outlive the plug-in's state find nothing to edit.
    *pageLink = pages::PageLink{};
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
