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

    if (host) {
        void* events = nullptr;
        if (SUCCEEDED(host->QueryInterface(IID_IKorvanEventSource, &events)) && events != nullptr) {
            auto* source = static_cast<IKorvanEventSource*>(events);
            source->Unadvise(static_cast<IKorvanMemorySink*>(this), 0);
            source->Release();
        }
    }
    if (outputWindow && outputTab != 0) {
        outputWindow->CloseTab(outputTab);
        outputWindow->DeleteTab(outputTab);
    }
    outputWindow.Reset();
    outputTab = 0;
    if (menuService) menuService->Unregister(static_cast<IKorvanMenuProvider*>(this));
    menuService.Reset();
    if (toolbarService) toolbarService->Unregister(static_cast<IKorvanToolbarProvider*>(this));
    toolbarService.Reset();
    if (host) UnregisterSettingsProvider();
    host.Reset();
    if (platformServices) platform::SetPlatformServices(nullptr);
    platformServices.Reset();
    if (statusBar) {
        const platform::WideText blank(" ");
        statusBar->StopProgress();
        statusBar->ClearProgress();
        statusBar->SetStatusText(3, blank.get());
        statusBar->SetStatusText(1, blank.get());
    }
    statusBar.Reset();
    // Pages that outlive the plug-in's state find nothing to edit.
    *pageLink = pages::PageLink{};
    deviceFamily.reset();
    if (transport != nullptr) transport->Close();
    transport.reset();
    if (state != nullptr) WritePortSetting();
    instanceInitialised = 0;
    DisconnectMemoryImages();
    state.reset();
    toolbar.Reset();
    deviceDatabase = nullptr;
    return S_OK;
}
